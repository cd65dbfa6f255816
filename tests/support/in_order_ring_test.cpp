// Work made by several threads and used in its order, whichever thread ends first.
#include "support/in_order_ring.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/workers.hpp"

namespace sinkmark {
namespace {

// Blocks are numbered from 0 to 199, so passing BLOCKS as a failing number means that nothing
// fails.
constexpr std::uint64_t BLOCKS = 200;

// Blocks whose making fails at failing_make, and whose use fails at failing_use.
std::vector<std::string> blocks_used(unsigned threads, std::uint64_t failing_make,
                                     std::uint64_t failing_use, std::string& failure) {
  // The vector has no lock of its own. It relies on make_blocks_in_order using one block at a
  // time, even when the blocks are made on several threads.
  std::vector<std::string> used;
  try {
    make_blocks_in_order(
        threads, BLOCKS,
        [&](std::uint64_t block, std::string& text) {
          if (block == failing_make) throw std::runtime_error("make " + std::to_string(block));
          text = std::to_string(block);
        },
        [&](const std::string& text) {
          // The throw comes before push_back, so a block whose use fails is not counted among the
          // used ones.
          if (text == std::to_string(failing_use)) throw std::runtime_error("use " + text);
          used.push_back(text);
        });
  } catch (const std::runtime_error& error) {
    // The text is left as the caller set it when nothing is thrown, which is how an empty failure
    // means success.
    failure = error.what();
  }
  return used;
}

// The end is excluded: 37 gives "0" to "36", the blocks used before block 37 fails.
std::vector<std::string> numbers_up_to(std::uint64_t end) {
  std::vector<std::string> numbers;
  for (std::uint64_t n = 0; n < end; ++n) numbers.push_back(std::to_string(n));
  return numbers;
}

TEST(MakeBlocksInOrder, UsesEveryBlockInOrderAndReportsTheFirstFailureInBlockOrder) {
  struct Case {
    const char* name;
    std::uint64_t failing_make;
    std::uint64_t failing_use;
    std::string failure;
    std::uint64_t used;
  };
  // Whichever of the two failures has the lower block number must be reported, even if a thread
  // meets the other one sooner. In the last case block 0 is never made, so the use that would fail
  // at block 1 is not reached.
  const std::vector<Case> cases = {
      {"no failure", BLOCKS, BLOCKS, "", BLOCKS},
      {"a make fails before a use", 37, 150, "make 37", 37},
      {"a use fails before a make", 150, 37, "use 37", 37},
      {"the first block's make fails", 0, 1, "make 0", 0},
  };
  for (const Case& c : cases) {
    for (const unsigned threads : {1u, 2u, 4u, 9u}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      std::string failure;
      EXPECT_EQ(blocks_used(threads, c.failing_make, c.failing_use, failure),
                numbers_up_to(c.used));
      EXPECT_EQ(failure, c.failure);
    }
  }
}

// Every number is used once, in order, by whichever thread completes the run;
// a use that says so ends the ring there.
TEST(InOrderRing, DoneNumbersAreUsedInOrderByWhicheverThreadCompletesThem) {
  constexpr std::uint64_t LAST = 5000;
  for (const unsigned threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    InOrderRing ring(2 * threads);
    std::vector<std::uint64_t> used;
    const auto use = [&](std::uint64_t number) {
      used.push_back(number);
      // The first member says whether to go on: 4999 does, while 5000 is still used and then ends
      // the ring. The null second member reports no failure.
      return InOrderRing::Used{number < LAST, nullptr};
    };
    const std::function<void()> work = [&] {
      // The loop has no step of its own because claim sets the next number, and it ends when claim
      // returns false.
      for (std::uint64_t number = 0; ring.claim(number);) ring.mark_done_and_use(number, use);
    };
    Workers::for_threads(threads).run(work, work);
    EXPECT_FALSE(ring.failure());
    // LAST itself is used, so 5001 numbers are expected. Numbers claimed beyond it by other
    // threads must not appear.
    std::vector<std::uint64_t> expected(LAST + 1);
    for (std::uint64_t n = 0; n <= LAST; ++n) expected[n] = n;
    EXPECT_EQ(used, expected);
  }
}

}  // namespace
}  // namespace sinkmark
