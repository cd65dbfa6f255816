// The worker threads: their stacks, their signals and their number under an
// address space limit.
#include "support/workers.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "fixtures.hpp"

namespace sinkmark {
namespace {

TEST(WorkerThread, HasAStackOfAFewHundredKiB) {
  std::size_t stack_bytes = 0;
  WorkerThread thread([&] {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack_bytes);
    pthread_attr_destroy(&attributes);
  });
  thread.join();
  EXPECT_GT(stack_bytes, std::size_t{64} << 10);
  EXPECT_LE(stack_bytes, std::size_t{1} << 20);
}

TEST(Workers, HelpersBlockTheCleanupSignals) {
  Workers workers(1);
  ASSERT_EQ(workers.helpers(), 1u);
  std::atomic<bool> ran = false;
  sigset_t mask;
  sigemptyset(&mask);
  workers.run(
      [&] {
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        ran = true;
      },
      [&] {
        // The helper may skip a task that the calling thread has finished.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ran && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      });
  ASSERT_TRUE(ran);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    EXPECT_TRUE(sigismember(&mask, signal)) << signal;
  }
}

#ifndef SINKMARK_ADDRESS_SANITIZER
// The helpers that Workers start in a child process whose address space may
// grow by room bytes beyond what it has mapped; -1 where the child failed.
int helpers_started_with_room(unsigned wanted, std::size_t room) {
  const pid_t child = fork();
  if (child == 0) {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long long pages = 0;
    if (statm == nullptr || std::fscanf(statm, "%llu", &pages) != 1) _exit(255);
    std::fclose(statm);
    const rlim_t in_use = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const rlimit limit{in_use + room, in_use + room};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(255);
    const Workers workers(wanted);
    _exit(static_cast<int>(std::min(workers.helpers(), 254u)));
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

TEST(Workers, StartOnlyTheHelpersThatAnAddressSpaceLimitLeavesRoomFor) {
  // Room for a few helpers with their stacks and buffers, not for a thousand.
  const int few = helpers_started_with_room(1000, std::size_t{40} << 20);
  EXPECT_GE(few, 1);
  EXPECT_LE(few, 10);
  EXPECT_EQ(helpers_started_with_room(8, std::size_t{200} << 20), 8);
}
#endif

}  // namespace
}  // namespace sinkmark
