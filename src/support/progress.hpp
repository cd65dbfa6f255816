// The progress line: on a terminal, how far a long phase has come, on one line
// rewritten in place and erased before the log goes on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "support/workers.hpp"

namespace sinkmark {

class ProgressLine {
 public:
  // The run's one progress line, which shows nothing until show_on.
  static ProgressLine& of_run();

  // Shows progress on log from now on where wanted and log is a terminal;
  // the run's clock starts here.
  void show_on(std::FILE* log, bool wanted);

  // Starts counting a phase's work, shown as progress_text says.
  void begin(std::string what, std::uint64_t total, std::string unit);
  // Counts work done; safe on any thread.
  void advance(std::uint64_t amount) {
    if (counting_.load(std::memory_order_relaxed))
      done_.fetch_add(amount, std::memory_order_relaxed);
  }
  // Ends the phase, erasing its line.
  void end();

 private:
  void show_until_ended();
  void show(const std::string& text);

  std::FILE* log_ = nullptr;
  std::chrono::steady_clock::time_point run_start_ = std::chrono::steady_clock::now();
  std::atomic<bool> counting_ = false;
  std::atomic<std::uint64_t> done_ = 0;
  std::uint64_t total_ = 0;
  std::string what_;
  std::string unit_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool ending_ = false;
  std::size_t shown_length_ = 0;
  WorkerThread shower_;
};

// A phase's progress from its beginning to its end, the end taken however the
// phase ends.
class ProgressPhase {
 public:
  ProgressPhase(std::string what, std::uint64_t total, std::string unit) {
    ProgressLine::of_run().begin(std::move(what), total, std::move(unit));
  }
  ~ProgressPhase() { ProgressLine::of_run().end(); }
  ProgressPhase(const ProgressPhase&) = delete;
  ProgressPhase& operator=(const ProgressPhase&) = delete;
};

}  // namespace sinkmark
