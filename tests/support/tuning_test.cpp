// The threads and chunk size from the environment.
#include "support/tuning.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/stop.hpp"

namespace sinkmark {
namespace {

// Sets SINKMARK_THREADS to one setting after another and checks that tuning_from_environment
// either returns that number or throws a Stop with the usage status and the exact message.
TEST(TuningFromEnvironment, TakesAWholeNumberOfThreadsOrStopsAsAUsageError) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"4", ""},
      {"+1", ""},
      {"1024", ""},
      {"0", "found \"0\""},
      {"1025", "found \"1025\""},
      {"two", "found \"two\""},
      {"", "found \"\""},
  };
  for (const auto& [setting, problem] : cases) {
    SCOPED_TRACE(setting);
    setenv("SINKMARK_THREADS", setting, 1);
    try {
      const unsigned threads = tuning_from_environment().threads;
      EXPECT_EQ(threads, std::stoul(setting));
      // Only an accepted setting gets here, so "1025" would fail because its expected problem is
      // not empty.
      EXPECT_EQ(problem, "");
    } catch (const Stop& stop) {
      EXPECT_EQ(
          std::string(stop.what()),
          "sinkmark: SINKMARK_THREADS: expected a whole number from 1 to 1024, " + problem + "\n");
      EXPECT_EQ(stop.status, EXIT_USAGE);
    }
  }
  // Without the variable the number is the tool's own choice, so only its lower bound is checked.
  unsetenv("SINKMARK_THREADS");
  EXPECT_GE(tuning_from_environment().threads, 1u);
}

}  // namespace
}  // namespace sinkmark
