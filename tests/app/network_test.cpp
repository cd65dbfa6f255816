// A whole run on a generated road network of thousands of segments with ids
// up to a raised limit and crowded cells: the tagged records are those that a
// plain loop over the records finds by the sink rule, and every tuning writes
// the same log and the same files.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.hpp"
#include "fixtures.hpp"
#include "input/deferred_report.hpp"
#include "input/inputs.hpp"

namespace sinkmark {
namespace {

using testing::TUNINGS;

constexpr int COLS = 300;
constexpr int ROWS = 200;
constexpr int SEGMENTS = 3000;
constexpr std::int32_t LARGEST_ID = 5000;
constexpr int CROWD = 8;

// A small linear congruential generator: the same network on every machine.
struct Random {
  std::uint64_t state;
  std::uint32_t below(std::uint32_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>((state >> 33) % bound);
  }
};

struct Record {
  int col;
  int row;
  std::int32_t id;
};

struct Network {
  std::vector<float> elev;
  std::vector<bool> stream;
  std::vector<Record> records;
  std::string dem;
  std::string streams;
  std::string roads;
};

// Elevations of few distinct values, so that ties are common, a few cells
// without data, stream cells along some columns, and segments of 1 to 20
// cells, several of them on the crowded cells, none with more than CROWD.
Network make_network() {
  Random random{42};
  Network network;
  std::ostringstream dem;
  dem << "ncols " << COLS << "\nnrows " << ROWS
      << "\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n";
  for (int cell = 0; cell < COLS * ROWS; ++cell) {
    const bool nodata = random.below(100) == 0;
    network.elev.push_back(nodata ? -9999.0f : static_cast<float>(random.below(40)));
    dem << (nodata ? "-9999" : std::to_string(static_cast<int>(network.elev.back())))
        << (cell % COLS == COLS - 1 ? "\n" : " ");
    network.stream.push_back(cell % COLS % 37 == 5 && random.below(3) > 0);
    if (network.stream.back())
      network.streams += std::to_string(cell % COLS) + " " + std::to_string(cell / COLS) + "\n";
  }
  network.dem = dem.str();
  std::vector<int> on_cell(COLS * ROWS, 0);
  std::vector<std::int32_t> ids;
  for (std::int32_t id = 1; id <= LARGEST_ID; ++id) ids.push_back(id);
  for (int segment = 0; segment < SEGMENTS; ++segment) {
    // The ids in a random order, the largest among them, some left out.
    const std::size_t pick = segment == 0 ? ids.size() - 1 : random.below(ids.size());
    const std::int32_t id = ids[pick];
    ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(pick));
    const bool crowded = random.below(10) == 0;
    int col = crowded ? 150 : static_cast<int>(random.below(COLS));
    int row = crowded ? 100 : static_cast<int>(random.below(ROWS));
    for (int step = 1 + static_cast<int>(random.below(20)); step > 0; --step) {
      if (on_cell[row * COLS + col] < CROWD) {
        ++on_cell[row * COLS + col];
        network.records.push_back({col, row, id});
      }
      col = std::clamp(col + static_cast<int>(random.below(3)) - 1, 0, COLS - 1);
      row = std::clamp(row + static_cast<int>(random.below(3)) - 1, 0, ROWS - 1);
    }
  }
  network.roads = "col row id a b c d\n";
  for (const Record& record : network.records) {
    network.roads += std::to_string(record.col) + " " + std::to_string(record.row) + " " +
                     std::to_string(record.id) + " 1.5 2 3 4\n";
  }
  return network;
}

// The sink of every segment by the rule: its lowest stream crossing, else its
// lowest cell below 200000, a cell without data held at 9999; among equals
// the first cell in row-major order.
std::map<std::int32_t, int> sinks_by_rule(const Network& network) {
  struct Best {
    bool crossing = false;
    float elev = 0;
    int cell = -1;
  };
  std::map<std::int32_t, Best> best;
  for (const Record& record : network.records) {
    const int cell = record.row * COLS + record.col;
    const float value = network.elev[cell];
    const float elev = value == -9999.0f ? 9999.0f : value;
    const bool crossing = network.stream[cell];
    Best& segment = best[record.id];
    const bool better = segment.cell < 0 || (crossing && !segment.crossing) ||
                        (crossing == segment.crossing &&
                         (elev < segment.elev || (elev == segment.elev && cell < segment.cell)));
    if (better) segment = {crossing, elev, cell};
  }
  std::map<std::int32_t, int> sinks;
  for (const auto& [id, segment] : best) sinks[id] = segment.cell;
  return sinks;
}

struct RunOutput {
  std::string log;
  std::string tagged;
  std::string raster;
};

TEST(Network, ThousandsOfSegmentsAreTaggedByTheRuleWhateverTheTuning) {
  const Network network = make_network();
  MemoryOpener opener;
  opener.add("dem.asc", network.dem);
  opener.add("streams.txt", network.streams);
  opener.add("roads.txt", network.roads);
  RunArgs args = testing::basin_args();
  args.streamheader = 0;
  args.max_segment_id = LARGEST_ID;
  args.max_roads_per_cell = CROWD;
  const testing::ScratchDir dir;
  const std::filesystem::path earlier = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::vector<RunOutput> outputs;
  for (const Tuning& tuning : TUNINGS) {
    if (tuning.chunk < 64) continue;
    SCOPED_TRACE(std::to_string(tuning.threads) + " threads, chunk " +
                 std::to_string(tuning.chunk));
    const DeferredLog log;
    run_phases(args, Inputs{opener, tuning}, FileOutputs{}, log.file());
    outputs.push_back({log.text(), testing::read_file(dir / "roads_tagged.txt"),
                       testing::read_file(dir / "raster.dat")});
    EXPECT_EQ(outputs.back().log, outputs.front().log);
    EXPECT_EQ(outputs.back().tagged, outputs.front().tagged);
    EXPECT_EQ(outputs.back().raster, outputs.front().raster);
  }
  std::filesystem::current_path(earlier);
  const std::map<std::int32_t, int> sinks = sinks_by_rule(network);
  std::istringstream lines(outputs.front().tagged);
  std::string line;
  std::getline(lines, line);
  int tags = 0;
  for (const Record& record : network.records) {
    ASSERT_TRUE(std::getline(lines, line));
    const bool at_sink = sinks.at(record.id) == record.row * COLS + record.col;
    EXPECT_EQ(line.ends_with("\tSINK"), at_sink) << line;
    tags += at_sink;
  }
  EXPECT_GE(tags, static_cast<int>(sinks.size()));
  EXPECT_GT(sinks.size(), 2000u);
  EXPECT_NE(outputs.front().log.find("maximum road id number is 5000\n"), std::string::npos);
  EXPECT_NE(outputs.front().log.find("more missing segment ids\n"), std::string::npos);
}

}  // namespace
}  // namespace sinkmark
