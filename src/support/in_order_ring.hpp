// Work numbered 0, 1, 2, ... done by several threads at once and used in that
// order, through a bounded ring of slots.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace sinkmark {

// The work of number n goes into slot n % slots(), which is free again once n
// has been used. A thread claims the next number, does its work in the slot
// outside the lock, and marks it done; the done numbers are used one at a
// time, in order. A use that throws, or that returns false, ends the ring:
// no number is claimed or used afterwards, and the failure is the one that
// rethrow_failure() throws.
class InOrderRing {
 public:
  static constexpr std::uint64_t UNBOUNDED = std::numeric_limits<std::uint64_t>::max();

  explicit InOrderRing(std::size_t slots, std::uint64_t count = UNBOUNDED);
  InOrderRing(const InOrderRing&) = delete;
  InOrderRing& operator=(const InOrderRing&) = delete;

  std::size_t slots() const { return done_.size(); }
  std::size_t slot_of(std::uint64_t number) const {
    return static_cast<std::size_t>(number % done_.size());
  }

  // Waits for the slot of the next number to be free and claims that number;
  // false once the ring has ended or all count numbers are claimed.
  bool claim(std::uint64_t& number);
  // The claimed number's work is in its slot.
  void mark_done(std::uint64_t number);
  // Marks the number done and uses every done number next in order, unless
  // another thread is using them now, which then uses this one too: no thread
  // waits for another's work.
  void mark_done_and_use(std::uint64_t number, const std::function<bool(std::uint64_t)>& use);
  // Uses numbers 0 to count - 1 on the calling thread, waiting for each to be done.
  void use_in_order(const std::function<bool(std::uint64_t)>& use);
  void rethrow_failure() const;

 private:
  bool is_done(std::uint64_t number) const { return done_[slot_of(number)] == number + 1; }
  // Uses the number with the lock released; false once the ring has ended.
  bool use_unlocked(std::unique_lock<std::mutex>& lock, std::uint64_t number,
                    const std::function<bool(std::uint64_t)>& use);

  const std::uint64_t count_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_: each slot's done number plus one, 0 for none.
  std::vector<std::uint64_t> done_;
  std::uint64_t next_claimed_ = 0;
  std::uint64_t next_used_ = 0;
  bool using_ = false;
  bool ended_ = false;
  std::exception_ptr failure_;
};

// Makes blocks 0 to count - 1 with the threads, each into one of a few
// buffers, and hands each to use() on the calling thread, in order. The first
// failure of make or use in block order ends the work and is thrown again here.
void make_blocks_in_order(unsigned threads, std::uint64_t count,
                          const std::function<void(std::uint64_t, std::string&)>& make,
                          const std::function<void(const std::string&)>& use);

}  // namespace sinkmark
