// The threads that the parallel phases share.
#include "support/workers.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <system_error>

#include "support/tuning.hpp"

namespace sinkmark {

namespace {

// Ample for what the threads run, whose frames are small and whose depth is a
// few calls, in a sanitizer build too.
constexpr std::size_t STACK_BYTES = std::size_t{256} << 10;

// The address space that a thread may take in a phase: its stack, and its
// buffers of up to eight chunks (the grid's text, three chunks while it grows
// past a value that runs on, and two results of up to a float per two bytes).
constexpr std::uint64_t THREAD_ROOM = STACK_BYTES + 8 * Tuning{}.chunk;

// The bytes of address space that the process has mapped, where the system says.
std::optional<std::uint64_t> address_space_in_use() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return std::nullopt;
  unsigned long long pages = 0;
  const bool read = std::fscanf(statm, "%llu", &pages) == 1;
  std::fclose(statm);
  if (!read) return std::nullopt;
  return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// As many of the helpers wanted as an address space limit (ulimit -v) leaves
// room for, beside the calling thread's own room: a tight limit then costs
// threads, not the run.
unsigned helpers_with_room(unsigned wanted) {
  rlimit limit{};
  if (!address_space_limited() || getrlimit(RLIMIT_AS, &limit) != 0) return wanted;
  const std::optional<std::uint64_t> in_use = address_space_in_use();
  if (!in_use) return wanted;
  const std::uint64_t taken = *in_use + THREAD_ROOM;
  const std::uint64_t room = limit.rlim_cur > taken ? limit.rlim_cur - taken : 0;
  return static_cast<unsigned>(std::min<std::uint64_t>(wanted, room / THREAD_ROOM));
}

void* run_task(void* task) noexcept {
  (*static_cast<std::function<void()>*>(task))();
  return nullptr;
}

}  // namespace

bool address_space_limited() {
  rlimit limit{};
  return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

WorkerThread::WorkerThread(std::function<void()> task) {
  try {
    task_ = std::make_unique<std::function<void()>>(std::move(task));
  } catch (const std::bad_alloc&) {
    throw std::system_error(ENOMEM, std::generic_category(), "cannot start a thread");
  }
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error == 0) {
    error = pthread_attr_setstacksize(&attributes, STACK_BYTES);
    if (error == 0) error = pthread_create(&thread_, &attributes, run_task, task_.get());
    pthread_attr_destroy(&attributes);
  }
  if (error != 0) {
    task_.reset();
    throw std::system_error(error, std::generic_category(), "cannot start a thread");
  }
}

WorkerThread::~WorkerThread() {
  if (joinable()) join();
}

WorkerThread::WorkerThread(WorkerThread&& other) noexcept
    : task_(std::move(other.task_)), thread_(other.thread_) {}

WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
  if (this == &other) return *this;
  if (joinable()) join();
  task_ = std::move(other.task_);
  thread_ = other.thread_;
  return *this;
}

void WorkerThread::join() {
  pthread_join(thread_, nullptr);
  task_.reset();
}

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
  try {
    const unsigned started = helpers_with_room(helpers);
    threads_.reserve(started);
    for (unsigned i = 0; i < started; ++i) threads_.emplace_back([this] { serve(); });
  } catch (const std::exception&) {
    // No thread, or no room for one: the work falls to the threads started.
  }
}

Workers::~Workers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (WorkerThread& thread : threads_) thread.join();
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
