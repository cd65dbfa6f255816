// The values of the elevation grid. The file is cut into chunks at white space;
// each thread takes the next chunk, parses and checks all its values, and
// hands the result on. The results are placed in file order, by whichever
// thread completes the run of them: a result learns the cell and line its
// chunk begins at, gives the road entries of its cells their values, and,
// being placed in order, the first bad value that it holds is the first in the
// file. No thread waits for another's chunk, only for a free result, of which
// there are two per thread.
#include "grid_values.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

#include "workers.hpp"

namespace sinkmark {

namespace {

constexpr const char* REAL_RANGE = "a 32-bit real";
// Enough of a bad token for its message, which cuts a longer one.
constexpr std::size_t QUOTED_BYTES = 64;

// The text of a chunk is the first size bytes of its buffer, which keeps its
// length from chunk to chunk, so that it is never filled before a read.
struct Chunk {
  std::string buffer;
  std::size_t size = 0;
  std::uint64_t seq = 0;
  // The text is the beginning of a field longer than any value may be.
  bool too_long = false;
};

// What a chunk holds, kept until its turn to be placed.
struct ChunkResult {
  // Held for a chunk, and parsed; both under the reading's state lock.
  bool held = false;
  bool parsed = false;
  std::uint64_t seq = 0;
  // The values up to the first bad token, and the line ends of the whole chunk.
  std::vector<float> values;
  std::uint64_t newlines = 0;
  // The first bad token: the values before it, the line ends before it, and
  // its beginning; a field too long, or a token that is not a number.
  bool bad = false;
  bool bad_too_long = false;
  NumberStatus bad_status = NumberStatus::ok;
  std::int64_t bad_line = 0;
  std::string bad_token;
  // A failure to parse at all (no storage for the values).
  std::exception_ptr failure;
};

class GridValueReading {
 public:
  GridValueReading(TextReader& reader, BasinGrids& grids, const Tuning& tuning)
      : name_(reader.name()),
        grids_(grids),
        cells_(grids.cell_count()),
        chunk_bytes_(tuning.chunk),
        threads_(tuning.threads),
        results_(2 * static_cast<std::size_t>(std::max(tuning.threads, 1u))) {
    TextReader::Rest rest = reader.take_rest();
    source_ = std::move(rest.source);
    carry_ = std::move(rest.bytes);
    source_ended_ = rest.source_ended;
    last_was_newline_ = rest.last_was_newline;
    lines_before_ = rest.line;
  }

  void run() {
    if (cells_ == 0) return;
    const std::function<void()> task = [this] { work(); };
    Workers::for_threads(threads_).run(task, task);
    if (error_) std::rethrow_exception(error_);
    if (values_before_ >= cells_) return;
    // A failed read counts only where it kept values from the run.
    if (read_failure_) std::rethrow_exception(read_failure_);
    fail_at_end();
  }

 private:
  void work() {
    Chunk chunk;
    for (;;) {
      try {
        if (!take_chunk(chunk)) return;
      } catch (...) {
        keep_read_failure(std::current_exception());
        return;
      }
      ChunkResult& result = result_of(chunk.seq);
      try {
        parse(chunk, result);
      } catch (...) {
        result.failure = std::current_exception();
      }
      place_ready(result);
    }
  }

  ChunkResult& result_of(std::uint64_t seq) {
    return results_[static_cast<std::size_t>(seq % results_.size())];
  }

  // Cuts the next chunk off the source at its last white byte; the field that
  // runs on past it stays for the next chunk. False once nothing more is needed.
  bool take_chunk(Chunk& chunk) {
    std::lock_guard lock(read_mutex_);
    if (!hold_result()) return false;
    chunk.size = 0;
    room_for(chunk, carry_.size());
    chunk.size = carry_.copy(chunk.buffer.data(), carry_.size());
    carry_.clear();
    chunk.too_long = false;
    for (std::size_t unsearched = 0;;) {
      const char* data = chunk.buffer.data();
      const char* cut = std::find_if(std::make_reverse_iterator(data + chunk.size),
                                     std::make_reverse_iterator(data + unsearched), is_white)
                            .base();
      if (cut != data + unsearched) {
        carry_.assign(cut, data + chunk.size);
        chunk.size = static_cast<std::size_t>(cut - data);
        break;
      }
      unsearched = chunk.size;
      if (source_ended_) break;
      if (chunk.size > MAX_FIELD) {
        chunk.too_long = true;
        break;
      }
      read_more(chunk);
    }
    if (chunk.size == 0) {
      std::lock_guard state(state_mutex_);
      result_of(next_seq_).held = false;
      stop_reading_ = true;
      return false;
    }
    if (chunk.too_long || (source_ended_ && carry_.empty())) {
      std::lock_guard state(state_mutex_);
      stop_reading_ = true;
    }
    chunk.seq = next_seq_++;
    return true;
  }

  // Waits for the result of the next chunk to be free, and holds it; false when
  // nothing more is to be read.
  bool hold_result() {
    std::unique_lock lock(state_mutex_);
    ChunkResult& result = result_of(next_seq_);
    result_freed_.wait(lock, [&] { return stop_reading_ || !result.held; });
    if (stop_reading_) return false;
    result.held = true;
    result.parsed = false;
    result.seq = next_seq_;
    return true;
  }

  static void room_for(Chunk& chunk, std::size_t more) {
    if (chunk.buffer.size() < chunk.size + more) chunk.buffer.resize(chunk.size + more);
  }

  void read_more(Chunk& chunk) {
    room_for(chunk, chunk_bytes_);
    const std::size_t got = source_->read(chunk.buffer.data() + chunk.size, chunk_bytes_);
    chunk.size += got;
    if (got == 0) {
      source_ended_ = true;
    } else {
      last_was_newline_ = chunk.buffer[chunk.size - 1] == '\n';
    }
  }

  // Parses every value of the chunk up to its first bad token.
  static void parse(const Chunk& chunk, ChunkResult& result) {
    result.values.clear();
    result.bad = false;
    result.failure = nullptr;
    const char* data = chunk.buffer.data();
    const char* end = data + chunk.size;
    result.newlines = static_cast<std::uint64_t>(std::count(data, end, '\n'));
    if (chunk.too_long) {
      return keep_bad(result, data, std::string_view(data, chunk.size), true, NumberStatus::ok);
    }
    for (const char* p = data;;) {
      while (p < end && is_white(*p)) ++p;
      if (p == end) return;
      const char* start = p;
      while (p < end && !is_white(*p)) ++p;
      const std::string_view token(start, static_cast<std::size_t>(p - start));
      if (token.size() > MAX_FIELD) return keep_bad(result, data, token, true, NumberStatus::ok);
      float value = 0;
      const NumberStatus status = parse_real(token, value);
      if (status != NumberStatus::ok) return keep_bad(result, data, token, false, status);
      result.values.push_back(value);
    }
  }

  static void keep_bad(ChunkResult& result, const char* data, std::string_view token, bool too_long,
                       NumberStatus status) {
    result.bad = true;
    result.bad_too_long = too_long;
    result.bad_status = status;
    result.bad_line = static_cast<std::int64_t>(std::count(data, token.data(), '\n'));
    result.bad_token.assign(token.substr(0, QUOTED_BYTES));
  }

  // Marks the result parsed and places every parsed result that is next in
  // file order.
  void place_ready(ChunkResult& done) {
    {
      std::lock_guard lock(state_mutex_);
      done.parsed = true;
      for (;;) {
        ChunkResult& result = result_of(placed_);
        if (placing_ended_ || !result.held || result.seq != placed_ || !result.parsed) break;
        place(result);
        result.held = false;
        ++placed_;
      }
    }
    result_freed_.notify_all();
  }

  void place(const ChunkResult& result) {
    const std::uint64_t first = values_before_;
    const std::uint64_t wanted = first < cells_ ? cells_ - first : 0;
    if (wanted > 0 && result.failure) return end_placing(result.failure);
    if (result.bad && result.values.size() < wanted) return end_placing(bad_value(result, first));
    const std::uint64_t kept = std::min<std::uint64_t>(result.values.size(), wanted);
    auto road = std::lower_bound(
        grids_.roads.begin(), grids_.roads.end(), first,
        [](const RoadEntry& entry, std::uint64_t cell) { return entry.cell < cell; });
    for (; road != grids_.roads.end() && road->cell < first + kept; ++road) {
      road->elev = result.values[static_cast<std::size_t>(road->cell - first)];
    }
    values_before_ += result.values.size();
    lines_before_ += static_cast<std::int64_t>(result.newlines);
    if (values_before_ >= cells_) stop();
  }

  // The first error in file order ends the reading.
  void end_placing(std::exception_ptr error) {
    error_ = error;
    placing_ended_ = true;
    stop();
  }

  // Called with the state locked.
  void stop() { stop_reading_ = true; }

  std::exception_ptr bad_value(const ChunkResult& result, std::uint64_t first) const {
    const std::string place = where(lines_before_ + result.bad_line);
    if (result.bad_too_long) {
      return std::make_exception_ptr(
          data_failure(place, field_too_long(result.bad_token, MAX_FIELD)));
    }
    return std::make_exception_ptr(data_failure(
        place, cell_label(first + result.values.size(), grids_.ncols) + ": " +
                   number_problem(result.bad_token, result.bad_status, "a number", REAL_RANGE)));
  }

  // The values ran out: the end of the file lies on its last line, not on the
  // empty line after a final line end.
  [[noreturn]] void fail_at_end() const {
    const std::int64_t line = lines_before_ - (last_was_newline_ && lines_before_ > 1 ? 1 : 0);
    throw data_failure(where(line),
                       cell_label(values_before_, grids_.ncols) +
                           ": expected a number, found the end of the file (the header announces " +
                           counted(grids_.nrows, "row") + " of " + counted(grids_.ncols, "column") +
                           ")");
  }

  std::string where(std::int64_t line) const { return name_ + ":" + std::to_string(line); }

  void keep_read_failure(std::exception_ptr failure) {
    {
      std::lock_guard lock(state_mutex_);
      read_failure_ = failure;
      stop();
    }
    result_freed_.notify_all();
  }

  const std::string name_;
  BasinGrids& grids_;
  const std::uint64_t cells_;
  const std::size_t chunk_bytes_;
  const unsigned threads_;

  std::mutex read_mutex_;
  std::unique_ptr<ByteSource> source_;
  std::string carry_;
  bool source_ended_ = false;
  bool last_was_newline_ = false;
  std::uint64_t next_seq_ = 0;

  // The results, their placing and the end of the reading.
  std::mutex state_mutex_;
  std::condition_variable result_freed_;
  std::vector<ChunkResult> results_;
  bool stop_reading_ = false;
  std::uint64_t placed_ = 0;
  bool placing_ended_ = false;
  std::uint64_t values_before_ = 0;
  std::int64_t lines_before_ = 1;
  std::exception_ptr error_;
  std::exception_ptr read_failure_;
};

}  // namespace

void read_grid_values(TextReader& reader, BasinGrids& grids, const Tuning& tuning) {
  GridValueReading reading(reader, grids, tuning);
  reading.run();
}

}  // namespace sinkmark
