// Work on items that need no order, shared out among the run's threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>

#include "support/workers.hpp"

namespace sinkmark {

// Calls work(item) for every item from 0 to count - 1, each once, on the
// threads; returns when all are done. A failure ends the work that has not
// begun, and the first to be caught is thrown here.
template <typename Work>
void for_each_item(unsigned threads, std::uint64_t count, Work work) {
  if (threads <= 1 || count <= 1) {
    for (std::uint64_t item = 0; item < count; ++item) work(item);
    return;
  }
  std::atomic<std::uint64_t> next = 0;
  std::mutex failure_mutex;
  std::exception_ptr failure;
  const std::function<void()> task = [&] {
    for (std::uint64_t item; (item = next.fetch_add(1)) < count;) {
      try {
        work(item);
      } catch (...) {
        next = count;
        const std::lock_guard lock(failure_mutex);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  Workers::for_threads(threads).run(task, task);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace sinkmark
