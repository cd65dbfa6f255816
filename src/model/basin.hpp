// The basin model that the phases fill and read: the grid header, the stream
// cells, the road entries with the elevations of their cells, the sinks, and
// the table of the segments that the road map carries.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sinkmark {

// Where an origin item lies on its axis: on the edge of the lower left cell
// (xllcorner, yllcorner), or on its centre (xllcenter, yllcenter).
enum class OriginPlace { corner, centre };

// The header's origin, each axis as its own keyword names it.
struct GridOrigin {
  OriginPlace x = OriginPlace::corner;
  OriginPlace y = OriginPlace::corner;
  // The lower left corner, and the centre, of the lower left cell.
  static const GridOrigin corner;
  static const GridOrigin centre;
  bool operator==(const GridOrigin&) const = default;
};
inline constexpr GridOrigin GridOrigin::corner{OriginPlace::corner, OriginPlace::corner};
inline constexpr GridOrigin GridOrigin::centre{OriginPlace::centre, OriginPlace::centre};

struct GridHeader {
  std::int32_t ncols = 0;
  std::int32_t nrows = 0;
  // The origin's coordinates, each a corner or a centre as origin says.
  double xllcorner = 0;
  double yllcorner = 0;
  double cellsize = 0;
  // The nearest 32-bit real of the header's text, as a cell's value is held;
  // an infinity, which no cell's value equals, beyond the 32-bit range.
  float NODATA_value = 0;
  GridOrigin origin = GridOrigin::corner;
};

// The header with its origin moved to the lower left corner of the lower left
// cell: half a cell back on each axis whose origin is a centre.
inline GridHeader corner_origin(GridHeader header) {
  if (header.origin.x == OriginPlace::centre) header.xllcorner -= header.cellsize / 2;
  if (header.origin.y == OriginPlace::centre) header.yllcorner -= header.cellsize / 2;
  header.origin = GridOrigin::corner;
  return header;
}

// The value that marks a cell without data whatever the header says, and the
// elevation such a cell is held at.
inline constexpr float NODATA_MARKER = -9999.0f;
inline constexpr float NODATA_ELEVATION = 9999.0f;

// The values that mark a cell without data: the fixed marker, and the header's
// NODATA_value as the 32-bit real that a cell's value is held as.
struct NoData {
  float header_value = NODATA_MARKER;
  bool marks(float value) const { return value == NODATA_MARKER || value == header_value; }
};

// The elevation of a cell as the sink choice sees it, from its value as read.
inline float sink_elevation(float value, NoData nodata) {
  return nodata.marks(value) ? NODATA_ELEVATION : value;
}

// One road record that lies on the grid: its cell's row-major index, its segment
// id, and its cell's value as read from the elevation grid.
struct RoadEntry {
  // Left unset, so that room made for entries about to be filled in is not
  // written over first.
  RoadEntry() {}
  RoadEntry(std::uint64_t cell, std::int32_t id, float elev) : cell(cell), id(id), elev(elev) {}
  std::uint64_t cell;
  std::int32_t id;
  float elev;
};

// The stream channel cells: a sorted list while that is smaller than a bit per
// cell of the grid, a bit per cell after that.
class StreamCells {
 public:
  void reset(std::uint64_t cell_count);
  void mark(std::uint64_t cell);
  // Orders the list; called once every cell is marked.
  void finish();
  bool contains(std::uint64_t cell) const;
  // Tells of cells asked in ascending order whether each is a stream cell,
  // walking the list once instead of searching it for each cell.
  class Cursor {
   public:
    // Cells from first on.
    explicit Cursor(const StreamCells& cells, std::uint64_t first = 0)
        : cells_(cells), next_(std::lower_bound(cells.list_.begin(), cells.list_.end(), first)) {}
    bool contains(std::uint64_t cell) {
      if (!cells_.bits_.empty()) return cells_.contains(cell);
      while (next_ != cells_.list_.end() && *next_ < cell) ++next_;
      return next_ != cells_.list_.end() && *next_ == cell;
    }

   private:
    const StreamCells& cells_;
    std::vector<std::uint64_t>::const_iterator next_;
  };
  // Calls visit(cell) for every stream cell from first to before last, in order.
  template <typename Visit>
  void visit(std::uint64_t first, std::uint64_t last, Visit visit) const;

 private:
  void switch_to_bits();

  std::uint64_t cell_count_ = 0;
  std::vector<std::uint64_t> list_;
  std::vector<std::uint64_t> bits_;
};

struct BasinGrids {
  std::uint64_t ncols = 0;
  std::uint64_t nrows = 0;
  NoData nodata;
  StreamCells streams;
  // The road entries. After the road map is read they are ordered by cell, and
  // within a cell in the order of the road map.
  std::vector<RoadEntry> roads;
  // The chosen sink cells, in order, once the sinks are located.
  std::vector<std::uint64_t> sinks;

  std::uint64_t cell_count() const { return ncols * nrows; }
  std::uint64_t index(std::uint64_t row, std::uint64_t col) const {
    assert(row < nrows && col < ncols);
    return row * ncols + col;
  }
  bool contains(std::int64_t col, std::int64_t row) const {
    return col >= 0 && row >= 0 && static_cast<std::uint64_t>(col) < ncols &&
           static_cast<std::uint64_t>(row) < nrows;
  }
  std::int32_t col_of(std::uint64_t cell) const { return static_cast<std::int32_t>(cell % ncols); }
  std::int32_t row_of(std::uint64_t cell) const { return static_cast<std::int32_t>(cell / ncols); }

  void mark_stream(std::uint64_t cell) {
    assert(cell < cell_count());
    streams.mark(cell);
  }
  bool stream(std::uint64_t cell) const { return streams.contains(cell); }
  void add_road(std::uint64_t cell, std::int32_t id) {
    assert(cell < cell_count());
    roads.push_back({cell, id, 0.0f});
  }
  // Orders the road entries by cell, keeping the road map's order within a cell.
  void order_roads();
  void mark_sink(std::uint64_t cell) {
    assert(cell < cell_count());
    sinks.push_back(cell);
  }
  // Orders the sink cells; a cell shared by several segments is held once.
  void order_sinks();
};

// A grid of the header's size with no stream, road or sink yet.
BasinGrids make_grids(const GridHeader& header);

// What the run knows of one segment id that the road map carries.
struct Segment {
  std::int32_t id = 0;
  bool has_sink = false;
  std::int32_t sinkcol = -1;
  std::int32_t sinkrow = -1;
  std::int32_t sinkhits = 0;
};

// The segments that the road map carries, one entry per distinct id, so that
// the table grows with the road map and not with its largest id.
class SegmentTable {
 public:
  // The largest segment id of the road map, 0 when it holds no record.
  std::int32_t maxid = 0;
  // Record lines of the road map, the skipped ones included.
  std::int64_t nroadrecords = 0;

  // Where an id that the table does not hold stands.
  static constexpr std::size_t NO_SLOT = ~std::size_t{0};

  // Enters an id that the road map carries; an id entered before is held once.
  void enter(std::int32_t id);
  // Orders the segments by id; called once every id is entered.
  void finish();
  void clear();

  // The segments, in ascending order of id once finished.
  std::vector<Segment>& segments() { return segments_; }
  const std::vector<Segment>& segments() const { return segments_; }
  // The place of the id's segment in segments(), or NO_SLOT.
  std::size_t slot(std::int32_t id) const;
  Segment* find(std::int32_t id) {
    const std::size_t at = slot(id);
    return at == NO_SLOT ? nullptr : &segments_[at];
  }
  const Segment* find(std::int32_t id) const { return const_cast<SegmentTable*>(this)->find(id); }
  // Ids from 1 to maxid that the road map does not carry.
  std::int64_t missing() const {
    return static_cast<std::int64_t>(maxid) - static_cast<std::int64_t>(segments_.size());
  }

 private:
  // An open-addressing index from id to slot: a free bucket has id 0.
  struct Bucket {
    std::int32_t id = 0;
    std::uint32_t slot = 0;
  };
  static constexpr std::uint32_t NO_DIRECT_SLOT = ~std::uint32_t{0};
  std::size_t bucket_of(std::int32_t id) const;
  void reindex(std::size_t buckets);

  std::vector<Segment> segments_;
  std::vector<Bucket> index_;
  // Once finished, where the ids lie close enough together: the slot of
  // every id from 0 to maxid, a table a few times the size of the segments
  // and quicker to look in than the index.
  std::vector<std::uint32_t> slots_;
};

// Calls gap(first, last) for every run of ids from 1 to maxid that the table
// does not hold and seen(segment) for every segment, all in ascending order of
// id; the table must be finished.
template <typename Gap, typename Seen>
void walk_segment_ids(const SegmentTable& table, Gap gap, Seen seen) {
  std::int32_t next = 1;
  for (const Segment& segment : table.segments()) {
    if (segment.id > next) gap(next, segment.id - 1);
    seen(segment);
    next = segment.id + 1;
  }
}

// The sink step's tallies; nsinks is always the sum of the other two.
struct SinkTallies {
  std::int32_t nsinks = 0;
  std::int32_t nstreamsinks = 0;
  std::int32_t nelevsinks = 0;
};

template <typename Visit>
void StreamCells::visit(std::uint64_t first, std::uint64_t last, Visit visit) const {
  if (bits_.empty()) {
    auto cell = std::lower_bound(list_.begin(), list_.end(), first);
    for (; cell != list_.end() && *cell < last; ++cell) visit(*cell);
    return;
  }
  for (std::uint64_t word = first / 64; word * 64 < last; ++word) {
    std::uint64_t bits = bits_[word];
    while (bits != 0) {
      const std::uint64_t cell = word * 64 + static_cast<std::uint64_t>(__builtin_ctzll(bits));
      bits &= bits - 1;
      if (cell >= first && cell < last) visit(cell);
    }
  }
}

}  // namespace sinkmark
