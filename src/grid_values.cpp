// The values of the elevation grid. The file is cut into chunks at white space;
// each thread takes the next chunk, counts the values and line ends in it, waits
// for its turn to learn the cell and line it begins at, and then parses it while
// the next chunks are counted. The road entries are ordered by cell, so each
// chunk fills its own run of them.
#include "grid_values.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <vector>

#include "workers.hpp"

namespace sinkmark {

namespace {

constexpr const char* REAL_RANGE = "a 32-bit real";

// The white space set again, as compares that the counting loop can vectorise.
inline unsigned white_byte(unsigned char c) {
  return static_cast<unsigned>(c == ' ') |
         static_cast<unsigned>(static_cast<unsigned char>(c - 9) < 5);
}

struct ChunkCounts {
  std::uint64_t values = 0;
  std::uint64_t newlines = 0;
};

// A chunk begins where a value may begin: the byte before it is white space.
ChunkCounts count_chunk(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  if (text.empty()) return {};
  std::uint64_t values = white_byte(bytes[0]) ^ 1u;
  std::uint64_t newlines = bytes[0] == '\n';
  for (std::size_t i = 1; i < text.size(); ++i) {
    values += white_byte(bytes[i - 1]) & (white_byte(bytes[i]) ^ 1u);
    newlines += bytes[i] == '\n';
  }
  return {values, newlines};
}

struct Chunk {
  std::string text;
  std::uint64_t seq = 0;
  // The text is the beginning of a field longer than any value may be.
  bool too_long = false;
};

// Where a chunk begins: the cell of its first value and the line of its first byte.
struct Place {
  std::uint64_t cell = 0;
  std::int64_t line = 0;
};

class GridValueReading {
 public:
  GridValueReading(TextReader& reader, BasinGrids& grids, const Tuning& tuning)
      : name_(reader.name()),
        grids_(grids),
        cells_(grids.cell_count()),
        chunk_bytes_(tuning.chunk),
        threads_(tuning.threads),
        turn_signals_(std::max(tuning.threads, 1u)) {
    TextReader::Rest rest = reader.take_rest();
    source_ = std::move(rest.source);
    carry_ = std::move(rest.bytes);
    source_ended_ = rest.source_ended;
    last_was_newline_ = rest.last_was_newline;
    lines_before_ = rest.line;
  }

  void run() {
    if (cells_ == 0) return;
    Workers& workers = Workers::for_threads(threads_);
    // A thread alone knows where each chunk begins without counting it first.
    const bool count_first = workers.helpers() > 0;
    const std::function<void()> task = [this, count_first] { work(count_first); };
    workers.run(task, task);
    if (error_) std::rethrow_exception(error_);
    if (values_before_ >= cells_) return;
    // A failed read counts only where it kept values from the run.
    if (read_failure_) std::rethrow_exception(read_failure_);
    fail_at_end();
  }

 private:
  void work(bool count_first) {
    Chunk chunk;
    for (;;) {
      try {
        if (!take_chunk(chunk)) return;
      } catch (...) {
        keep_read_failure(std::current_exception());
        return;
      }
      if (chunk.too_long) {
        check_too_long(chunk);
      } else if (count_first) {
        const ChunkCounts counts = count_chunk(chunk.text);
        const Place place = take_turn(chunk.seq, counts);
        parse_guarded(chunk, place, std::min(counts.values, values_after(place)));
      } else {
        const Place place = wait_turn(chunk.seq);
        ChunkCounts counts;
        counts.values = parse_guarded(chunk, place, values_after(place));
        counts.newlines =
            static_cast<std::uint64_t>(std::count(chunk.text.begin(), chunk.text.end(), '\n'));
        end_turn(counts);
      }
    }
  }

  // Cuts the next chunk off the source at its last white byte; the field that
  // runs on past it stays for the next chunk. False once nothing more is needed.
  bool take_chunk(Chunk& chunk) {
    std::lock_guard lock(read_mutex_);
    if (stop_reading_) return false;
    chunk.text.swap(carry_);
    carry_.clear();
    chunk.too_long = false;
    std::size_t unsearched = 0;
    for (;;) {
      const auto last_white =
          std::find_if(chunk.text.rbegin(),
                       chunk.text.rend() - static_cast<std::ptrdiff_t>(unsearched), is_white);
      if (last_white != chunk.text.rend() - static_cast<std::ptrdiff_t>(unsearched)) {
        const std::size_t cut = static_cast<std::size_t>(chunk.text.rend() - last_white);
        carry_.assign(chunk.text, cut);
        chunk.text.resize(cut);
        break;
      }
      unsearched = chunk.text.size();
      if (source_ended_) break;
      if (chunk.text.size() > MAX_FIELD) {
        chunk.too_long = true;
        break;
      }
      read_more(chunk.text);
    }
    if (chunk.text.empty()) {
      stop_reading_ = true;
      return false;
    }
    if (chunk.too_long || (source_ended_ && carry_.empty())) stop_reading_ = true;
    chunk.seq = next_seq_++;
    return true;
  }

  void read_more(std::string& text) {
    const std::size_t old_size = text.size();
    text.resize(old_size + chunk_bytes_);
    const std::size_t got = source_->read(text.data() + old_size, chunk_bytes_);
    text.resize(old_size + got);
    if (got == 0) {
      source_ended_ = true;
    } else {
      last_was_newline_ = text.back() == '\n';
    }
  }

  // The chunks that wait for their turn are those from the turn to the last
  // one taken, one per thread at most, so each waits on a signal of its own
  // and the end of a turn wakes only the next.
  std::condition_variable& turn_signal(std::uint64_t seq) {
    return turn_signals_[static_cast<std::size_t>(seq % turn_signals_.size())];
  }

  Place wait_turn(std::uint64_t seq) {
    std::unique_lock lock(turn_mutex_);
    turn_signal(seq).wait(lock, [&] { return turn_ == seq; });
    return {values_before_, lines_before_};
  }

  void end_turn(const ChunkCounts& counts) {
    std::uint64_t next = 0;
    {
      std::lock_guard lock(turn_mutex_);
      values_before_ += counts.values;
      lines_before_ += static_cast<std::int64_t>(counts.newlines);
      next = ++turn_;
      if (values_before_ >= cells_) stop_reading_ = true;
    }
    turn_signal(next).notify_all();
  }

  Place take_turn(std::uint64_t seq, const ChunkCounts& counts) {
    const Place place = wait_turn(seq);
    end_turn(counts);
    return place;
  }

  std::uint64_t values_after(const Place& place) const {
    return place.cell < cells_ ? cells_ - place.cell : 0;
  }

  // A field too long to be a value is an error only where a value is still wanted.
  void check_too_long(const Chunk& chunk) {
    const Place place = take_turn(chunk.seq, {1, 0});
    if (place.cell >= cells_) return;
    try {
      fail_too_long(place.line, chunk.text);
    } catch (...) {
      stop_with(chunk.seq, std::current_exception());
    }
  }

  std::uint64_t parse_guarded(const Chunk& chunk, const Place& place, std::uint64_t wanted) {
    if (wanted == 0 || failed_before(chunk.seq)) return 0;
    try {
      return parse(chunk, place, wanted);
    } catch (...) {
      stop_with(chunk.seq, std::current_exception());
      return 0;
    }
  }

  // Parses the chunk's first values, at most wanted of them; returns how many it read.
  std::uint64_t parse(const Chunk& chunk, const Place& place, std::uint64_t wanted) {
    auto road = std::lower_bound(
        grids_.roads.begin(), grids_.roads.end(), place.cell,
        [](const RoadEntry& entry, std::uint64_t cell) { return entry.cell < cell; });
    const auto roads_end = grids_.roads.end();
    const char* data = chunk.text.data();
    const char* end = data + chunk.text.size();
    const char* p = data;
    std::uint64_t cell = place.cell;
    const std::uint64_t last = place.cell + wanted;
    while (cell < last) {
      while (p < end && is_white(*p)) ++p;
      if (p == end) break;
      const char* start = p;
      while (p < end && !is_white(*p)) ++p;
      const std::string_view token(start, static_cast<std::size_t>(p - start));
      if (token.size() > MAX_FIELD) fail_too_long(place.line + lines_before(chunk, start), token);
      float value = 0;
      const NumberStatus status = parse_real(token, value);
      if (status != NumberStatus::ok) fail_value(chunk, place, token, cell, status);
      for (; road != roads_end && road->cell == cell; ++road) road->elev = value;
      ++cell;
    }
    return cell - place.cell;
  }

  static std::int64_t lines_before(const Chunk& chunk, const char* byte) {
    return static_cast<std::int64_t>(std::count(chunk.text.data(), byte, '\n'));
  }

  [[noreturn]] void fail_too_long(std::int64_t line, std::string_view start) const {
    throw data_failure(where(line), field_too_long(start, MAX_FIELD));
  }

  [[noreturn]] void fail_value(const Chunk& chunk, const Place& place, std::string_view token,
                               std::uint64_t cell, NumberStatus status) const {
    throw data_failure(where(place.line + lines_before(chunk, token.data())),
                       cell_label(cell, grids_.ncols) + ": " +
                           number_problem(token, status, "a number", REAL_RANGE));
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

  bool failed_before(std::uint64_t seq) const { return error_seq_.load() < seq; }

  // Keeps the error of the earliest chunk, and stops the reading.
  void stop_with(std::uint64_t seq, std::exception_ptr error) {
    {
      std::lock_guard lock(error_mutex_);
      if (seq < error_seq_.load()) {
        error_seq_ = seq;
        error_ = error;
      }
    }
    stop_reading_ = true;
  }

  void keep_read_failure(std::exception_ptr failure) {
    {
      std::lock_guard lock(error_mutex_);
      read_failure_ = failure;
    }
    stop_reading_ = true;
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
  std::atomic<bool> stop_reading_{false};
  std::uint64_t next_seq_ = 0;

  std::mutex turn_mutex_;
  std::vector<std::condition_variable> turn_signals_;
  std::uint64_t turn_ = 0;
  std::uint64_t values_before_ = 0;
  std::int64_t lines_before_ = 1;

  std::mutex error_mutex_;
  std::atomic<std::uint64_t> error_seq_{std::numeric_limits<std::uint64_t>::max()};
  std::exception_ptr error_;
  std::exception_ptr read_failure_;
};

}  // namespace

void read_grid_values(TextReader& reader, BasinGrids& grids, const Tuning& tuning) {
  GridValueReading reading(reader, grids, tuning);
  reading.run();
}

}  // namespace sinkmark
