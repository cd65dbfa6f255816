// Blocks of output made by several threads at once and used in their order.
#include "support/ordered_blocks.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

#include "support/workers.hpp"

namespace sinkmark {

namespace {

// Worker threads fill a ring of buffers through make_blocks while the calling thread empties it
// through use_blocks; a block's slot is its number modulo the ring size. One mutex and one
// condition variable guard the counters that hold makers back when the ring is full, and the user
// back until its block is made. The first failure stops both sides and is rethrown after the run.
// With one thread or no helpers, a plain loop over one buffer does the work.
void make_and_use_in_turn(std::uint64_t count,
                          const std::function<void(std::uint64_t, std::string&)>& make,
                          const std::function<void(const std::string&)>& use) {
  std::string buffer;
  for (std::uint64_t block = 0; block < count; ++block) {
    make(block, buffer);
    use(buffer);
  }
}

class BlockLine {
 public:
  // One buffer for each maker, and two more for the one being used and the next.
  BlockLine(unsigned makers, std::uint64_t count) : count_(count), buffers_(makers + 2) {
    made_.assign(buffers_.size(), 0);
  }

  void make_blocks(const std::function<void(std::uint64_t, std::string&)>& make) {
    for (;;) {
      std::uint64_t block = 0;
      {
        std::unique_lock lock(mutex_);
        // With 4 slots and used_ at 3, blocks up to 6 may be claimed; block 7 would overwrite slot
        // 3, where block 3 still waits to be used.
        changed_.wait(lock, [&] { return failed_ || next_ >= count_ || next_ < used_ + slots(); });
        if (failed_ || next_ >= count_) return;
        block = next_++;
      }
      try {
        make(block, buffers_[block % slots()]);
      } catch (...) {
        fail(std::current_exception());
        return;
      }
      std::lock_guard lock(mutex_);
      // Block + 1, so that the initial 0 means nothing made and an earlier block in the same slot
      // is not taken for this one.
      made_[block % slots()] = block + 1;
      changed_.notify_all();
    }
  }

  void use_blocks(const std::function<void(const std::string&)>& use) {
    for (std::uint64_t block = 0; block < count_; ++block) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return failed_ || made_[block % slots()] == block + 1; });
        if (failed_) return;
      }
      try {
        // Runs without the lock: no maker can claim this slot again until used_ passes the block.
        use(buffers_[block % slots()]);
      } catch (...) {
        fail(std::current_exception());
        return;
      }
      std::lock_guard lock(mutex_);
      used_ = block + 1;
      changed_.notify_all();
    }
  }

  void rethrow() const {
    // Reads error_ without the lock, so it must follow the end of the run.
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::uint64_t slots() const { return buffers_.size(); }
  void fail(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    if (!failed_) error_ = error;
    failed_ = true;
    changed_.notify_all();
  }

  std::uint64_t count_;
  std::vector<std::string> buffers_;
  std::vector<std::uint64_t> made_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_ = 0;
  std::uint64_t used_ = 0;
  bool failed_ = false;
  std::exception_ptr error_;
};

}  // namespace

void make_blocks_in_order(unsigned threads, std::uint64_t count,
                          const std::function<void(std::uint64_t, std::string&)>& make,
                          const std::function<void(const std::string&)>& use) {
  if (threads <= 1) return make_and_use_in_turn(count, make, use);
  Workers& workers = Workers::for_threads(threads);
  // Where no thread could be started, the calling thread does it all.
  if (workers.helpers() == 0) return make_and_use_in_turn(count, make, use);
  BlockLine line(workers.helpers(), count);
  workers.run([&] { line.make_blocks(make); }, [&] { line.use_blocks(use); });
  line.rethrow();
}

}  // namespace sinkmark
