// Work numbered 0, 1, 2, ... done by several threads at once and used in that
// order, through a bounded ring of slots.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

namespace sinkmark {

// The work of number n goes into slot n % slots(), which is free again once n
// has been used. A thread claims the next number, does its work in the slot
// outside the lock, and marks it done; the done numbers are used one at a
// time, in order. A use that says so, or that throws, ends the ring: no
// number is claimed or used afterwards, and its failure is the ring's.
class InOrderRing {
 public:
  static constexpr std::uint64_t UNBOUNDED = std::numeric_limits<std::uint64_t>::max();

  // What a use tells the ring: whether to go on, and the failure that ends it.
  struct Used {
    bool more = true;
    std::exception_ptr failure;
  };

  explicit InOrderRing(std::size_t slots, std::uint64_t count = UNBOUNDED);
  InOrderRing(const InOrderRing&) = delete;
  InOrderRing& operator=(const InOrderRing&) = delete;

  std::size_t slots() const { return slots_; }
  std::size_t slot_of(std::uint64_t number) const {
    return static_cast<std::size_t>(number % slots_);
  }

  // Waits for the slot of the next number to be free and claims that number;
  // false once the ring has ended or all count numbers are claimed.
  bool claim(std::uint64_t& number);
  // The claimed number's work is in its slot.
  void mark_done(std::uint64_t number);
  // Marks the number done and uses, under the lock, every done number next in
  // order: the thread that completes a run of them uses it, and no thread
  // waits for another's work. For uses that take little time.
  template <typename Use>
  void mark_done_and_use(std::uint64_t number, Use&& use);
  // Uses numbers 0 to count - 1 on the calling thread, outside the lock,
  // waiting for each to be done.
  template <typename Use>
  void use_in_order(Use&& use);
  // The failure that ended the ring, once no thread works in it; null for none.
  std::exception_ptr failure() const { return failure_; }

 private:
  bool is_done(std::uint64_t number) const { return done_[slot_of(number)] == number + 1; }
  template <typename Use>
  static Used call(Use& use, std::uint64_t number) noexcept {
    try {
      return use(number);
    } catch (...) {
      return Used{false, std::current_exception()};
    }
  }
  // Records the use of the number; with the lock held.
  void record(std::uint64_t number, Used used);

  // A ring of a few slots, as most are, holds their marks in place.
  static constexpr std::size_t MARKS_IN_PLACE = 32;

  const std::uint64_t count_;
  const std::size_t slots_;
  std::unique_ptr<std::uint64_t[]> more_marks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_: each slot's done number plus one, 0 for none.
  std::array<std::uint64_t, MARKS_IN_PLACE> marks_in_place_{};
  std::uint64_t* const done_;
  std::uint64_t next_claimed_ = 0;
  std::uint64_t next_used_ = 0;
  bool ended_ = false;
  std::exception_ptr failure_;
};

template <typename Use>
void InOrderRing::mark_done_and_use(std::uint64_t number, Use&& use) {
  {
    std::lock_guard lock(mutex_);
    done_[slot_of(number)] = number + 1;
    while (!ended_ && is_done(next_used_)) record(next_used_, call(use, next_used_));
  }
  changed_.notify_all();
}

template <typename Use>
void InOrderRing::use_in_order(Use&& use) {
  std::unique_lock lock(mutex_);
  for (std::uint64_t number = 0; number < count_; ++number) {
    changed_.wait(lock, [&] { return ended_ || is_done(number); });
    if (ended_) return;
    lock.unlock();
    Used used = call(use, number);
    lock.lock();
    record(number, std::move(used));
    changed_.notify_all();
  }
}

// Makes blocks 0 to count - 1 with the threads, each into one of a few
// buffers, and hands each to use() on the calling thread, in order. The first
// failure of make or use in block order ends the work and is thrown again here.
void make_blocks_in_order(unsigned threads, std::uint64_t count,
                          const std::function<void(std::uint64_t, std::string&)>& make,
                          const std::function<void(const std::string&)>& use);

}  // namespace sinkmark
