// A deferred log: what a map's reading has to say, written at the map's turn.
#include "input/deferred_report.hpp"

namespace sinkmark {

HeldLog::HeldLog() : file_(fopencookie(this, "w", {nullptr, append, nullptr, nullptr})) {
  if (file_ == nullptr) throw std::bad_alloc();
  std::setvbuf(file_, nullptr, _IONBF, 0);
}

HeldLog::~HeldLog() {
  std::fclose(file_);
}

ssize_t HeldLog::append(void* log, const char* bytes, std::size_t size) {
  auto& held = *static_cast<HeldLog*>(log);
  try {
    held.text_.append(bytes, size);
  } catch (const std::bad_alloc&) {
    held.out_of_storage_ = true;
    return 0;
  }
  return static_cast<ssize_t>(size);
}

std::string HeldLog::text() const {
  if (out_of_storage_) throw std::bad_alloc();
  return text_;
}

void report_held(const HeldReport& report, std::FILE* log) {
  std::fwrite(report.log.data(), 1, report.log.size(), log);
  if (report.stop) throw *report.stop;
}

}  // namespace sinkmark
