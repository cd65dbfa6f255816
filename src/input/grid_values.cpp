// The values of the elevation grid. The file is cut into chunks; each thread
// takes the next chunk, parses and checks all its values, and hands the result
// on. A file that can be read at any place (a regular file) is read by every
// thread at once, each its own chunk, which holds the values that begin in it;
// another (a pipe) is read in turn, each chunk cut at its last white byte.
// The results are placed in file order, by whichever thread completes the run
// of them: a result learns the cell and line its chunk begins at, gives the
// road entries of its cells their values, and, being placed in order, the
// first bad value that it holds is the first in the file. No thread waits for
// another's chunk, only for a free result, of which there are two per thread.
#include "input/grid_values.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

#include "support/workers.hpp"

namespace sinkmark {

namespace {

// Enough of a bad token for its message, which cuts a longer one.
constexpr std::size_t QUOTED_BYTES = 64;

// The text of a chunk is the first size bytes of its buffer, which keeps its
// room from chunk to chunk.
struct Chunk {
  ReadBuffer buffer;
  // The text is buffer[begin, size).
  std::size_t begin = 0;
  std::size_t size = 0;
  std::uint64_t seq = 0;
  // Read at its place: the file ends within the chunk, and whether its last
  // byte is a line end.
  bool ends_file = false;
  bool file_ends_in_newline = false;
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
  // Copied from the chunk, for its placing.
  bool ends_file = false;
  bool file_ends_in_newline = false;
};

class GridValueReading {
 public:
  GridValueReading(TextReader& reader, BasinGrids& grids, const Tuning& tuning)
      : name_(reader.name()),
        grids_(grids),
        cells_(grids.cell_count()),
        chunk_bytes_(tuning.chunk),
        threads_(tuning.threads),
        results_(2 *
                 (static_cast<std::size_t>(Workers::for_threads(tuning.threads).helpers()) + 1)) {
    TextReader::Rest rest = reader.take_rest();
    source_ = std::move(rest.source);
    carry_ = std::move(rest.bytes);
    source_ended_ = rest.source_ended;
    last_was_newline_ = rest.last_was_newline;
    lines_before_ = rest.line;
    at_places_ = !source_ended_ && source_->reads_ahead();
    text_follows_newline_ = last_was_newline_;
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
        if (at_places_) {
          if (!take_place(chunk)) return;
          read_at_place(chunk);
        } else if (!take_chunk(chunk)) {
          return;
        }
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
    chunk.buffer.grow(carry_.size(), 0);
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

  // Takes the next chunk's place in the text; false once nothing more is needed.
  bool take_place(Chunk& chunk) {
    std::lock_guard lock(read_mutex_);
    if (!hold_result()) return false;
    chunk.seq = next_seq_++;
    return true;
  }

  // The text after the header: the reader's bytes, then the source's rest.
  // Copies up to size bytes from the place at on; fewer only at the end.
  std::size_t text_at(std::uint64_t at, char* into, std::size_t size) const {
    std::size_t got = 0;
    if (at < carry_.size()) {
      got = carry_.copy(into, size, static_cast<std::size_t>(at));
      if (got == size) return got;
    }
    return got + source_->read_ahead(at + got - carry_.size(), into + got, size - got);
  }

  // Reads the chunk's bytes, with the byte before them, to tell whether a value
  // runs into the chunk, and with the end of a value that runs on past it. The
  // chunk's text is its values: from the first that begins in it (after the end
  // of one that runs in) to the end of the last.
  void read_at_place(Chunk& chunk) {
    const std::uint64_t first = chunk.seq * chunk_bytes_;
    const std::size_t before = first > 0 ? 1 : 0;
    const std::size_t wanted = before + chunk_bytes_;
    chunk.buffer.grow(wanted, 0);
    chunk.size = text_at(first - before, chunk.buffer.data(), wanted);
    char* data = chunk.buffer.data();
    chunk.begin = std::min(before, chunk.size);
    if (before > 0 && !is_white(data[0])) {
      while (chunk.begin < chunk.size && !is_white(data[chunk.begin])) ++chunk.begin;
    }
    if (chunk.size < wanted) {
      // A chunk taken before the end was known may lie wholly past it.
      chunk.ends_file = chunk.size > 0 || before == 0;
      chunk.file_ends_in_newline =
          chunk.size > 0 ? data[chunk.size - 1] == '\n' : text_follows_newline_;
      std::lock_guard state(state_mutex_);
      stop_reading_ = true;
      return;
    }
    // A value that runs on past the chunk is read to its end, to the end of
    // the file, or until it is longer than any field may be.
    if (chunk.begin == chunk.size || is_white(data[chunk.size - 1])) return;
    for (std::size_t more = TAIL_BYTES, scanned = chunk.size;; more *= 2) {
      const char* value_end = std::find_if(data + scanned, data + chunk.size, is_white);
      if (value_end != data + chunk.size) {
        chunk.size = static_cast<std::size_t>(value_end - data);
        return;
      }
      if (chunk.size - wanted > MAX_FIELD) return;
      scanned = chunk.size;
      chunk.buffer.grow(chunk.size + more, chunk.size);
      data = chunk.buffer.data();
      const std::size_t got = text_at(first - before + chunk.size, data + chunk.size, more);
      if (got == 0) return;
      chunk.size += got;
    }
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

  void read_more(Chunk& chunk) {
    chunk.buffer.grow(chunk.size + chunk_bytes_, chunk.size);
    const std::size_t got = source_->read(chunk.buffer.data() + chunk.size, chunk_bytes_);
    chunk.size += got;
    if (got == 0) {
      source_ended_ = true;
    } else {
      last_was_newline_ = chunk.buffer.data()[chunk.size - 1] == '\n';
    }
  }

  // Parses every value of the chunk up to its first bad token.
  void parse(const Chunk& chunk, ChunkResult& result) const {
    result.values.clear();
    // Room for the values at once, not grown value by value: a value and its
    // separator take two bytes at least, and the grid wants no more than its cells.
    result.values.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(cells_, (chunk.size - chunk.begin + 1) / 2)));
    result.bad = false;
    result.failure = nullptr;
    result.ends_file = chunk.ends_file;
    result.file_ends_in_newline = chunk.file_ends_in_newline;
    const char* data = chunk.buffer.data() + chunk.begin;
    const char* end = chunk.buffer.data() + chunk.size;
    result.newlines = static_cast<std::uint64_t>(std::count(data, end, '\n'));
    if (chunk.too_long) {
      return keep_bad(result, data, std::string_view(data, chunk.size - chunk.begin), true,
                      NumberStatus::ok);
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
    // Chunks read at their places past the end find nothing, unless the file
    // grew meanwhile: the end found first is the end.
    if (result.ends_file) {
      last_was_newline_ = result.file_ends_in_newline;
      placing_ended_ = true;
      stop();
    }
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
    const std::int64_t line = lines_before_ + result.bad_line;
    if (result.bad_too_long) {
      return std::make_exception_ptr(
          data_failure(name_, line, {field_too_long(result.bad_token, MAX_FIELD)}));
    }
    return std::make_exception_ptr(
        data_failure(name_, line,
                     {elevation_problem(first + result.values.size(), grids_.ncols,
                                        result.bad_token, result.bad_status)}));
  }

  // The values ran out: the end of the file lies on its last line, not on the
  // empty line after a final line end.
  [[noreturn]] void fail_at_end() const {
    const std::int64_t line = lines_before_ - (last_was_newline_ && lines_before_ > 1 ? 1 : 0);
    throw data_failure(name_, line, {values_end_early(values_before_, grids_.ncols, grids_.nrows)});
  }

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

  // Bytes read past a chunk at a time, at first, to end its last value.
  static constexpr std::size_t TAIL_BYTES = 64;

  std::mutex read_mutex_;
  std::unique_ptr<ByteSource> source_;
  // Chunks are read at their places, by every thread at once.
  bool at_places_ = false;
  // Whether the last byte that the header's reader read is a line end: where
  // the text after the header is empty, the last byte of the file.
  bool text_follows_newline_ = false;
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
