// Work done by several threads at once and used in its order.
#include "support/in_order_ring.hpp"

#include <algorithm>
#include <vector>

#include "support/workers.hpp"

namespace sinkmark {

InOrderRing::InOrderRing(std::size_t slots, std::uint64_t count)
    : count_(count),
      slots_(std::max<std::size_t>(slots, 1)),
      more_marks_(slots_ > MARKS_IN_PLACE ? std::make_unique<std::uint64_t[]>(slots_) : nullptr),
      done_(more_marks_ ? more_marks_.get() : marks_in_place_.data()) {}

bool InOrderRing::claim(std::uint64_t& number) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    return ended_ || next_claimed_ >= count_ || next_claimed_ < next_used_ + slots();
  });
  if (ended_ || next_claimed_ >= count_) return false;
  number = next_claimed_++;
  return true;
}

void InOrderRing::mark_done(std::uint64_t number) {
  {
    std::lock_guard lock(mutex_);
    done_[slot_of(number)] = number + 1;
  }
  changed_.notify_all();
}

void InOrderRing::record(std::uint64_t number, Used used) {
  if (used.failure || !used.more) {
    failure_ = std::move(used.failure);
    ended_ = true;
  } else {
    next_used_ = number + 1;
  }
}

namespace {

void make_and_use_in_turn(std::uint64_t count,
                          const std::function<void(std::uint64_t, std::string&)>& make,
                          const std::function<void(const std::string&)>& use) {
  std::string buffer;
  for (std::uint64_t block = 0; block < count; ++block) {
    make(block, buffer);
    use(buffer);
  }
}

// A made block, or the failure to make it.
struct Block {
  std::string text;
  std::exception_ptr failure;
};

}  // namespace

void make_blocks_in_order(unsigned threads, std::uint64_t count,
                          const std::function<void(std::uint64_t, std::string&)>& make,
                          const std::function<void(const std::string&)>& use) {
  if (threads <= 1) return make_and_use_in_turn(count, make, use);
  Workers& workers = Workers::for_threads(threads);
  // Where no thread could be started, the calling thread does it all.
  if (workers.helpers() == 0) return make_and_use_in_turn(count, make, use);
  // Two blocks for each maker, so that a maker held up on one block holds up
  // the others less, or one under an address space limit, against which the
  // blocks count; and two more for the one being used and the next.
  const unsigned blocks_per_maker = address_space_limited() ? 1 : 2;
  InOrderRing ring(blocks_per_maker * workers.helpers() + 2, count);
  std::vector<Block> blocks(ring.slots());
  const auto make_blocks = [&] {
    for (std::uint64_t number = 0; ring.claim(number);) {
      Block& block = blocks[ring.slot_of(number)];
      try {
        make(number, block.text);
      } catch (...) {
        block.failure = std::current_exception();
      }
      ring.mark_done(number);
    }
  };
  const auto use_blocks = [&] {
    ring.use_in_order([&](std::uint64_t number) {
      const Block& block = blocks[ring.slot_of(number)];
      if (block.failure) return InOrderRing::Used{false, block.failure};
      use(block.text);
      return InOrderRing::Used{};
    });
  };
  workers.run(make_blocks, use_blocks);
  if (ring.failure()) std::rethrow_exception(ring.failure());
}

}  // namespace sinkmark
