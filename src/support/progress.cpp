// The progress line: a thread that shows the share of a phase's work done
// while the phase runs.
#include "support/progress.hpp"

#include <unistd.h>

#include <system_error>

#include "support/messages.hpp"
#include "support/workers.hpp"

namespace sinkmark {

namespace {

// Nothing is shown until the run has taken this long, so that a short run
// writes its log alone; then the line is rewritten at most this often.
constexpr std::chrono::milliseconds QUIET_START{500};
constexpr std::chrono::milliseconds UPDATE_EVERY{100};

}  // namespace

ProgressLine& ProgressLine::of_run() {
  static ProgressLine line;
  return line;
}

void ProgressLine::show_on(std::FILE* log, bool wanted) {
  const int descriptor = log == nullptr ? -1 : fileno(log);
  log_ = wanted && descriptor >= 0 && isatty(descriptor) == 1 ? log : nullptr;
  run_start_ = std::chrono::steady_clock::now();
}

void ProgressLine::begin(std::string what, std::uint64_t total, std::string unit) {
  end();
  if (log_ == nullptr || total == 0) return;
  what_ = std::move(what);
  unit_ = std::move(unit);
  total_ = total;
  done_ = 0;
  ending_ = false;
  try {
    // Signals go to the run's own thread, never to this one.
    const AllSignalsBlocked blocked;
    shower_ = WorkerThread([this] { show_until_ended(); });
  } catch (const std::system_error&) {
    // Without a thread the phase runs unseen.
    return;
  }
  counting_ = true;
}

void ProgressLine::end() {
  if (!shower_.joinable()) return;
  counting_ = false;
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  ended_.notify_all();
  shower_.join();
}

void ProgressLine::show_until_ended() {
  std::unique_lock lock(mutex_);
  ended_.wait_until(lock, run_start_ + QUIET_START, [this] { return ending_; });
  int shown_percent = -1;
  while (!ending_) {
    const std::uint64_t done = std::min(done_.load(std::memory_order_relaxed), total_);
    const int percent = static_cast<int>(static_cast<long double>(done) * 100 / total_);
    if (percent != shown_percent) {
      show(progress_text(what_, percent, total_, unit_));
      shown_percent = percent;
    }
    ended_.wait_for(lock, UPDATE_EVERY, [this] { return ending_; });
  }
  if (shown_length_ > 0) show("");
}

// Writes the text over the line shown before, blanks over what it leaves,
// and puts the cursor back at the start of the line, where a log line then
// begins.
void ProgressLine::show(const std::string& text) {
  std::string line = "\r" + text;
  if (text.size() < shown_length_) line.append(shown_length_ - text.size(), ' ');
  line += '\r';
  std::fputs(line.c_str(), log_);
  std::fflush(log_);
  shown_length_ = text.size();
}

}  // namespace sinkmark
