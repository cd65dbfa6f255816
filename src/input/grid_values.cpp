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
#include <array>
#include <atomic>
#include <exception>
#include <new>
#include <vector>

#include "input/grid_chunk_source.hpp"
#include "support/progress.hpp"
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

// A thread's chunk, and two of the ring's results, which any thread may fill:
// a thread takes part once its seat holds their storage.
struct Seat {
  Chunk chunk;
  std::array<ChunkResult, RESULTS_PER_THREAD> results;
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

  // Places the next result in file order; no more are wanted once the grid
  // is complete, the file ends, or the result fails or holds a bad value.
  InOrderRing::Used place(const ChunkResult& result) {
    if (result.failure) return {false, result.failure};
    const std::vector<float>& values = result.parsed.values;
    const std::uint64_t first = values_before_;
    const std::uint64_t wanted = cells_ - first;
    if (result.parsed.bad && values.size() < wanted) {
      return {false, std::make_exception_ptr(bad_value(*result.parsed.bad, first + values.size()))};
    }
    const std::uint64_t kept = std::min<std::uint64_t>(values.size(), wanted);
    auto road = std::lower_bound(
        grids_.roads.begin(), grids_.roads.end(), first,
        [](const RoadEntry& entry, std::uint64_t cell) { return entry.cell < cell; });
    for (; road != grids_.roads.end() && road->cell < first + kept; ++road) {
      road->elev = values[static_cast<std::size_t>(road->cell - first)];
    }
    values_before_ += values.size();
    ProgressLine::of_run().advance(kept);
    lines_before_ += static_cast<std::int64_t>(result.parsed.newlines);
    // Chunks read at their offsets past the end find nothing, unless the file
    // grew meanwhile: the end found first is the end.
    if (result.ends_file) file_ends_in_newline_ = result.file_ends_in_newline;
    return {values_before_ < cells_ && !result.ends_file, nullptr};
  }

  // The stop of values that ran out, if they did: the end of the file lies on
  // its last line, not on the empty line after a final line end.
  std::exception_ptr shortfall() const {
    if (values_before_ >= cells_) return nullptr;
    const std::int64_t line = lines_before_ - (file_ends_in_newline_ && lines_before_ > 1 ? 1 : 0);
    return std::make_exception_ptr(
        data_failure(name_, line, {values_end_early(values_before_, grids_.ncols, grids_.nrows)}));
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

  // Reads the values; returns the stop of the reading, if any. A grid that
  // changed while it was read stops the run, even where its values stopped it
  // first: what they read may mix the old text and the new.
  std::exception_ptr run() {
    std::exception_ptr stop = cells_ > 0 ? read_values() : nullptr;
    if (source_->changed_since_opened()) {
      return std::make_exception_ptr(changed_while_read(name_));
    }
    return stop;
  }

 private:
  // Reads the values; returns the stop that they give, if any.
  std::exception_ptr read_values() {
    Workers& workers = Workers::for_threads(threads_);
    take_seats(1 + workers.helpers());
    InOrderRing ring(RESULTS_PER_THREAD * seats_.size());
    const std::function<void()> helper = [this, &ring] {
      const std::size_t seat = next_seat_++;
      if (seat < seats_.size()) work(seats_[seat].chunk, ring);
    };
    const std::function<void()> caller = [this, &ring] { work(seats_[0].chunk, ring); };
    workers.run(helper, caller);
    return ring.failure() ? ring.failure() : placing_.shortfall();
  }

  // Storage for each thread's chunk and results, taken before a reading on
  // several threads: where it runs out, fewer threads take part, and none only
  // when the first cannot have it.
  void take_seats(unsigned threads) {
    seats_.reserve(threads);
    if (threads == 1) {
      seats_.emplace_back();
      return;
    }
    const std::size_t room = values_room(chunk_bytes_);
    for (unsigned thread = 0; thread < threads; ++thread) {
      Seat& seat = seats_.emplace_back();
      try {
        source_->make_room(seat.chunk);
        for (ChunkResult& result : seat.results) result.parsed.values.reserve(room);
      } catch (const std::bad_alloc&) {
        if (thread == 0) throw;
        seats_.pop_back();
        break;
      }
    }
  }

  // Room for the values of a chunk's text: a value and its separator take two
  // bytes at least, and the grid wants no more values than its cells.
  std::size_t values_room(std::size_t text_bytes) const {
    return static_cast<std::size_t>(std::min<std::uint64_t>(cells_, text_bytes / 2 + 1));
  }

  ChunkResult& result_of(std::size_t slot) {
    return seats_[slot / RESULTS_PER_THREAD].results[slot % RESULTS_PER_THREAD];
  }

  void work(Chunk& chunk, InOrderRing& ring) {
    const auto place = [this, &ring](std::uint64_t number) {
      return placing_.place(result_of(ring.slot_of(number)));
    };
    while (source_->take(chunk, ring)) {
      ChunkResult& result = result_of(ring.slot_of(chunk.number));
      result.failure = chunk.failure;
      result.ends_file = chunk.ends_file;
      result.file_ends_in_newline = chunk.file_ends_in_newline;
      if (!result.failure) {
        try {
          const ChunkText text = chunk.text();
          result.parsed.values.reserve(values_room(text.text.size()));
          result.parsed = parse_chunk(text, std::move(result.parsed.values));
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
  std::vector<Seat> seats_;
  // The seat that the next helper to start takes.
  std::atomic<std::size_t> next_seat_ = 1;
};

// Reads the values; returns the stop of the reading, if any. Out of line, so
// that the stop, thrown by the caller, unwinds one small frame.
[[gnu::noinline]] std::exception_ptr stop_of_reading(TextReader& reader, BasinGrids& grids,
                                                     const Tuning& tuning) {
  return GridValueReading(reader.take_rest(), reader.name(), grids, tuning).run();
}

}  // namespace

void read_grid_values(TextReader& reader, BasinGrids& grids, const Tuning& tuning) {
  if (std::exception_ptr stop = stop_of_reading(reader, grids, tuning)) {
    std::rethrow_exception(std::move(stop));
  }
}

}  // namespace sinkmark
