// The threads that the parallel phases share: started once per process, for a
// given number of threads in all, and handed to each phase in order, so that no
// phase, and no reading of a small input, pays for starting threads.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace sinkmark {

// Blocks every signal on the calling thread while it lives. The threads started
// meanwhile inherit the mask, so that a signal always reaches the calling
// thread, which blocks it while it creates and records a temporary file: a
// signal can then never end the run between the two.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked();
  ~AllSignalsBlocked();
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

 private:
  sigset_t earlier_;
};

// Lets the calling thread take SIGPIPE, which its own write to a pipe whose
// reader is gone raises on it, so that the run ends by that signal as it does
// when the calling thread writes. Only for a thread that writes while no
// temporary file is being created or recorded.
void take_broken_pipe_signal();

// Whether the process has an address space limit (ulimit -v), under which
// every buffer counts.
bool address_space_limited();

// A thread with a small stack, joined when it is destroyed, as an address
// space limit (ulimit -v) counts all of a thread's stack. Every thread of the
// run is one: the workers, and the two that each run one task beside the
// calling thread (the stream map's reading, the tagged road map's writing).
class WorkerThread {
 public:
  WorkerThread() = default;
  // Starts task on a new thread; throws std::system_error where none can be
  // started.
  explicit WorkerThread(std::function<void()> task);
  ~WorkerThread();
  WorkerThread(WorkerThread&& other) noexcept;
  WorkerThread& operator=(WorkerThread&& other) noexcept;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  bool joinable() const { return task_ != nullptr; }
  // Waits for the task to return.
  void join();

 private:
  std::unique_ptr<std::function<void()>> task_;
  pthread_t thread_{};
};

class Workers {
 public:
  // The workers of a run of that many threads in all, the calling thread
  // included; started on first use, one set for each number asked for (the
  // grid's reading asks for the run's threads, the raster's for three at
  // most). Where the system starts fewer threads, or an address space limit
  // leaves room for fewer, the work falls to those started.
  static Workers& for_threads(unsigned threads);

  explicit Workers(unsigned helpers);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Threads besides the calling one.
  unsigned helpers() const { return static_cast<unsigned>(threads_.size()); }
  // Runs helper_task on the helpers and caller_task on the calling thread, and
  // returns when all have returned; a failure of either is thrown here. A
  // helper that has not yet started when caller_task returns skips the task,
  // so the tasks must share out their work and not count on any helper: a
  // small input then costs no wait for threads that would find nothing to do.
  void run(const std::function<void()>& helper_task, const std::function<void()>& caller_task);

 private:
  void serve();

  std::vector<WorkerThread> threads_;
  std::mutex run_mutex_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::uint64_t generation_ = 0;
  // Helpers in the task now.
  unsigned running_ = 0;
  bool closed_ = true;
  bool stopping_ = false;
  const std::function<void()>* task_ = nullptr;
  std::exception_ptr failure_;
};

}  // namespace sinkmark
