// The basin model that every phase reads or fills, the limits of the build,
// and the stop that ends a run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace sinkmark {

// Road entries a cell may carry; a further record on the cell stops the run.
inline constexpr int NUMROADS = 5;
// Segment ids run from 1 to MAXLINES - 1; a larger id stops the run.
inline constexpr int MAXLINES = 200;

inline constexpr int EXIT_COMPLETE = 0;
inline constexpr int EXIT_STOPPED = 1;
inline constexpr int EXIT_USAGE = 2;

enum class Channel { standard_output, standard_error };

// Ends a run: main writes the message to its channel and exits with the status.
class Stop : public std::runtime_error {
 public:
  Stop(const std::string& message, Channel channel, int status)
      : std::runtime_error(message), channel(channel), status(status) {}
  Channel channel;
  int status;
};

// The fatal message of a file that cannot be opened or created.
inline Stop open_failure(const std::string& name) {
  return Stop("Error Opening Input File, " + name + ".\n", Channel::standard_output, EXIT_STOPPED);
}
// The fatal message of storage that cannot be obtained.
inline Stop allocation_failure() {
  return Stop("Cannot allocate memory for precip.\n", Channel::standard_output, EXIT_STOPPED);
}
// A stop on a problem with the data or a file: "sinkmark: WHERE: WHAT".
inline Stop data_failure(const std::string& where, const std::string& what) {
  return Stop("sinkmark: " + where + ": " + what + "\n", Channel::standard_error, EXIT_STOPPED);
}

struct RunArgs {
  std::string dem;
  std::string streammap;
  std::string roadmapin;
  std::string roadmapout;
  std::int32_t streamheader = 0;
  std::int32_t roadheader = 0;
  // The sinks file to write (its extension names the format); empty for none.
  std::string sinkfile;
};

struct GridHeader {
  std::int32_t ncols = 0;
  std::int32_t nrows = 0;
  float xllcorner = 0;
  float yllcorner = 0;
  float cellsize = 0;
  float NODATA_value = 0;
};

// One road record that lies on the grid: its cell's row-major index and its segment id.
struct RoadEntry {
  std::uint64_t cell;
  std::int32_t id;
};

// Bits of a cell's flag byte. The number of road entries (0 to NUMROADS)
// sits above the two flags, so the three per-cell facts share one byte.
inline constexpr std::uint8_t STREAM_FLAG = 1;
inline constexpr std::uint8_t SINK_FLAG = 2;
inline constexpr int NROADS_SHIFT = 2;

// A per-cell layer: one contiguous row-major block, uninitialised when obtained.
struct LayerFree {
  void operator()(void* layer) const { std::free(layer); }
};
template <typename T>
using Layer = std::unique_ptr<T[], LayerFree>;

// Obtains storage for a layer; storage that cannot be obtained stops the run.
void* allocate_layer_bytes(std::size_t bytes);
template <typename T>
Layer<T> allocate_layer(std::size_t count) {
  return Layer<T>(static_cast<T*>(allocate_layer_bytes(count * sizeof(T))));
}

struct BasinGrids {
  std::size_t ncols = 0;
  std::size_t nrows = 0;
  // Elevation of every cell, row-major; no-data cells hold 9999.
  Layer<float> elev;
  // Stream flag, sink flag and road entry count of every cell, row-major.
  Layer<std::uint8_t> cells;
  // The road entries of the cells that carry roads. After the road map is read
  // they are ordered by cell, and within a cell in the order of the road map.
  std::vector<RoadEntry> roads;

  std::size_t cell_count() const { return ncols * nrows; }
  std::size_t index(std::size_t row, std::size_t col) const { return row * ncols + col; }
  bool contains(std::int64_t col, std::int64_t row) const {
    return col >= 0 && row >= 0 && static_cast<std::uint64_t>(col) < ncols &&
           static_cast<std::uint64_t>(row) < nrows;
  }
  bool stream(std::size_t cell) const { return (cells[cell] & STREAM_FLAG) != 0; }
  bool sink(std::size_t cell) const { return (cells[cell] & SINK_FLAG) != 0; }
  int nroads(std::size_t cell) const { return cells[cell] >> NROADS_SHIFT; }
};

// Per-segment tables; the entry of segment id n is at index n - 1.
struct SegmentTable {
  std::array<std::uint8_t, MAXLINES + 1> seen{};
  std::array<std::int32_t, MAXLINES + 1> sinkcol{};
  std::array<std::int32_t, MAXLINES + 1> sinkrow{};
  std::array<std::int32_t, MAXLINES + 1> sinkhits{};
  // The largest segment id of the road map, 0 when it holds no record.
  std::int32_t maxid = 0;
  // Record lines of the road map, the skipped ones included.
  std::int64_t nroadrecords = 0;
};

// The sink step's tallies; nsinks is always the sum of the other two.
struct SinkTallies {
  std::int32_t nsinks = 0;
  std::int32_t nstreamsinks = 0;
  std::int32_t nelevsinks = 0;
};

}  // namespace sinkmark
