// The values of the elevation grid. Every thread takes the next chunk of the
// text, parses it apart from the rest, and hands the result to the in-order
// ring, where the results are placed in file order by whichever thread
// completes the run of them. Placed in order, a result learns the cell and
// line that its chunk begins at and gives the road entries of its cells their
// values, and the first bad value that it holds is the first in the file. No
// thread waits for another's chunk, only for a free result, of which there
// are two per thread.
#include "input/grid_values.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <vector>

#include "input/grid_chunk_source.hpp"
#include "support/workers.hpp"

namespace sinkmark {

namespace {

constexpr std::size_t RESULTS_PER_THREAD = 2;

// What a chunk gave, kept in its slot of the ring until its turn to be placed.
struct ChunkResult {
  ChunkValues parsed;
  bool ends_file = false;
  bool file_ends_in_newline = false;
  // A read or a parse that failed.
  std::exception_ptr failure;
};

// The results placed in file order. Only the thread that uses the ring's
// numbers touches it, one thread at a time.
class ValuePlacing {
 public:
  ValuePlacing(std::string name, BasinGrids& grids, std::int64_t first_line,
               bool file_ends_in_newline)
      : name_(std::move(name)),
        grids_(grids),
        cells_(grids.cell_count()),
        lines_before_(first_line),
        file_ends_in_newline_(file_ends_in_newline) {}

  // Places the next result in file order; false once no more are wanted. Its
  // failure, or the stop of its first bad value, is thrown.
  bool place(const ChunkResult& result) {
    if (result.failure) std::rethrow_exception(result.failure);
    const std::vector<float>& values = result.parsed.values;
    const std::uint64_t first = values_before_;
    const std::uint64_t wanted = cells_ - first;
    if (result.parsed.bad && values.size() < wanted) {
      throw bad_value(*result.parsed.bad, first + values.size());
    }
    const std::uint64_t kept = std::min<std::uint64_t>(values.size(), wanted);
    auto road = std::lower_bound(
        grids_.roads.begin(), grids_.roads.end(), first,
        [](const RoadEntry& entry, std::uint64_t cell) { return entry.cell < cell; });
    for (; road != grids_.roads.end() && road->cell < first + kept; ++road) {
      road->elev = values[static_cast<std::size_t>(road->cell - first)];
    }
    values_before_ += values.size();
    lines_before_ += static_cast<std::int64_t>(result.parsed.newlines);
    // Chunks read at their offsets past the end find nothing, unless the file
    // grew meanwhile: the end found first is the end.
    if (result.ends_file) file_ends_in_newline_ = result.file_ends_in_newline;
    return values_before_ < cells_ && !result.ends_file;
  }

  // The values ran out: the end of the file lies on its last line, not on the
  // empty line after a final line end.
  void check_complete() const {
    if (values_before_ >= cells_) return;
    const std::int64_t line = lines_before_ - (file_ends_in_newline_ && lines_before_ > 1 ? 1 : 0);
    throw data_failure(name_, line, {values_end_early(values_before_, grids_.ncols, grids_.nrows)});
  }

 private:
  Stop bad_value(const BadToken& bad, std::uint64_t cell) const {
    const std::int64_t line = lines_before_ + bad.line;
    if (bad.too_long) return data_failure(name_, line, {field_too_long(bad.start, MAX_FIELD)});
    return data_failure(name_, line,
                        {elevation_problem(cell, grids_.ncols, bad.start, bad.status)});
  }

  const std::string name_;
  BasinGrids& grids_;
  const std::uint64_t cells_;
  std::uint64_t values_before_ = 0;
  std::int64_t lines_before_;
  bool file_ends_in_newline_;
};

class GridValueReading {
 public:
  GridValueReading(TextReader::Rest rest, const std::string& name, BasinGrids& grids,
                   const Tuning& tuning)
      : name_(name),
        placing_(name, grids, rest.line, rest.last_was_newline),
        cells_(grids.cell_count()),
        chunk_bytes_(tuning.chunk),
        threads_(std::max(tuning.threads, 1u)),
        source_(grid_chunk_source(std::move(rest), tuning.chunk)) {}

  // A grid that changed while it was read stops the run, even where its values
  // stopped it first: what they read may mix the old text and the new.
  void run() {
    try {
      if (cells_ > 0) read_values();
    } catch (const Stop&) {
      refuse_changed();
      throw;
    }
    refuse_changed();
  }

 private:
  void refuse_changed() const {
    if (source_->changed_since_opened()) throw changed_while_read(name_);
  }

  void read_values() {
    Workers& workers = Workers::for_threads(threads_);
    take_storage(1 + workers.helpers());
    InOrderRing ring(results_.size());
    std::atomic<std::size_t> next_chunk = 1;
    const std::function<void()> helper = [&] {
      const std::size_t taken = next_chunk++;
      if (taken < chunks_.size()) work(chunks_[taken], ring);
    };
    const std::function<void()> caller = [&] { work(chunks_[0], ring); };
    workers.run(helper, caller);
    ring.rethrow_failure();
    placing_.check_complete();
  }

  // Storage for each thread's chunk and two results, taken before the reading:
  // where it runs out, fewer threads take part, and none only when the first
  // cannot have it.
  void take_storage(unsigned threads) {
    chunks_.reserve(threads);
    results_.reserve(RESULTS_PER_THREAD * threads);
    // The grid wants no more values than its cells.
    const auto room =
        static_cast<std::size_t>(std::min<std::uint64_t>(cells_, chunk_bytes_ / 2 + 1));
    for (unsigned thread = 0; thread < threads; ++thread) {
      try {
        Chunk chunk;
        source_->make_room(chunk);
        std::vector<ChunkResult> results(RESULTS_PER_THREAD);
        for (ChunkResult& result : results) result.parsed.values.reserve(room);
        chunks_.push_back(std::move(chunk));
        for (ChunkResult& result : results) results_.push_back(std::move(result));
      } catch (const std::bad_alloc&) {
        if (thread == 0) throw;
        break;
      }
    }
  }

  void work(Chunk& chunk, InOrderRing& ring) {
    const std::function<bool(std::uint64_t)> place = [&](std::uint64_t number) {
      return placing_.place(results_[ring.slot_of(number)]);
    };
    while (source_->take(chunk, ring)) {
      ChunkResult& result = results_[ring.slot_of(chunk.number)];
      result.failure = chunk.failure;
      result.ends_file = chunk.ends_file;
      result.file_ends_in_newline = chunk.file_ends_in_newline;
      if (!result.failure) {
        try {
          result.parsed = parse_chunk(chunk.text(), std::move(result.parsed.values));
        } catch (...) {
          result.failure = std::current_exception();
        }
      }
      ring.mark_done_and_use(chunk.number, place);
    }
  }

  const std::string name_;
  ValuePlacing placing_;
  const std::uint64_t cells_;
  const std::size_t chunk_bytes_;
  const unsigned threads_;
  std::unique_ptr<GridChunkSource> source_;
  std::vector<Chunk> chunks_;
  std::vector<ChunkResult> results_;
};

}  // namespace

void read_grid_values(TextReader& reader, BasinGrids& grids, const Tuning& tuning) {
  GridValueReading reading(reader.take_rest(), reader.name(), grids, tuning);
  reading.run();
}

}  // namespace sinkmark
