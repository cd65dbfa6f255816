// The threads that the parallel phases share.
#include "support/workers.hpp"

#include <pthread.h>

#include <map>
#include <memory>
#include <system_error>

namespace sinkmark {

Workers& Workers::for_threads(unsigned threads) {
  static std::mutex mutex;
  static std::map<unsigned, std::unique_ptr<Workers>> started;
  std::lock_guard lock(mutex);
  std::unique_ptr<Workers>& workers = started[threads];
  if (!workers) workers = std::make_unique<Workers>(threads > 0 ? threads - 1 : 0);
  return *workers;
}

AllSignalsBlocked::AllSignalsBlocked() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &earlier_);
}

AllSignalsBlocked::~AllSignalsBlocked() {
  pthread_sigmask(SIG_SETMASK, &earlier_, nullptr);
}

void take_broken_pipe_signal() {
  sigset_t broken_pipe;
  sigemptyset(&broken_pipe);
  sigaddset(&broken_pipe, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &broken_pipe, nullptr);
}

Workers::Workers(unsigned helpers) {
  const AllSignalsBlocked blocked;
  for (unsigned i = 0; i < helpers; ++i) {
    try {
      threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

Workers::~Workers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void Workers::serve() {
  std::uint64_t served = 0;
  for (;;) {
    const std::function<void()>* task = nullptr;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || generation_ != served; });
      if (stopping_) return;
      served = generation_;
      // The calling thread has finished, and with it the work.
      if (closed_) continue;
      ++running_;
      task = task_;
    }
    std::exception_ptr failure;
    try {
      (*task)();
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    if (failure && !failure_) failure_ = failure;
    if (--running_ == 0) done_.notify_all();
  }
}

void Workers::run(const std::function<void()>& helper_task,
                  const std::function<void()>& caller_task) {
  std::lock_guard one_run(run_mutex_);
  {
    std::lock_guard lock(mutex_);
    task_ = &helper_task;
    closed_ = false;
    failure_ = nullptr;
    ++generation_;
  }
  wake_.notify_all();
  std::exception_ptr failure;
  try {
    caller_task();
  } catch (...) {
    failure = std::current_exception();
  }
  std::unique_lock lock(mutex_);
  closed_ = true;
  done_.wait(lock, [&] { return running_ == 0; });
  if (!failure) failure = failure_;
  if (failure) std::rethrow_exception(failure);
}

}  // namespace sinkmark
