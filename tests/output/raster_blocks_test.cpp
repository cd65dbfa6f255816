// The raster's blocks, made by the workers and written in order: which failure wins.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/in_order_ring.hpp"

namespace sinkmark {
namespace {

// The raster's threads: one to write and two to make blocks.
constexpr unsigned THREADS = 3;
constexpr std::uint64_t BLOCKS = 64;

// The writing of block 0 fails first; the making of a later block fails after it.
TEST(RasterBlocks, OfTwoFailuresTheFirstIsThrown) {
  std::atomic<bool> first_failed = false;
  try {
    make_blocks_in_order(
        THREADS, BLOCKS,
        [&](std::uint64_t block, std::string& text) {
          text = std::to_string(block);
          if (block == 0) return;
          while (!first_failed) std::this_thread::yield();
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          throw std::runtime_error("second");
        },
        [&](const std::string&) {
          first_failed = true;
          throw std::runtime_error("first");
        });
    FAIL() << "no failure";
  } catch (const std::runtime_error& failure) {
    EXPECT_STREQ(failure.what(), "first");
  }
}

}  // namespace
}  // namespace sinkmark
