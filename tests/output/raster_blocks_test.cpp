// The raster's blocks, made by the workers and written in order: which failure
// wins, and which signals the workers take.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/ordered_blocks.hpp"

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

TEST(RasterBlocks, TheWorkersBlockTheCleanupSignals) {
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> made_by_workers = 0;
  std::atomic<int> taking_signals = 0;
  make_blocks_in_order(
      THREADS, BLOCKS,
      [&](std::uint64_t, std::string& text) {
        text = "0 ";
        if (std::this_thread::get_id() == caller) return;
        ++made_by_workers;
        sigset_t blocked;
        pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
          if (sigismember(&blocked, signal_number) != 1) ++taking_signals;
        }
      },
      [](const std::string&) { std::this_thread::sleep_for(std::chrono::microseconds(100)); });
  EXPECT_GT(made_by_workers, 0);
  EXPECT_EQ(taking_signals, 0);
}

}  // namespace
}  // namespace sinkmark
