// A deferred log: what a map's reading has to say, written at the map's turn.
#include "input/deferred_report.hpp"

namespace sinkmark {

// The stream keeps this object's address as its cookie, so the object must stay where it is.
DeferredLog::DeferredLog() : file_(fopencookie(this, "w", {nullptr, append, nullptr, nullptr})) {
  if (file_ == nullptr) throw std::bad_alloc();
  // Unbuffered, so that text() finds everything written without a flush.
  std::setvbuf(file_, nullptr, _IONBF, 0);
}

DeferredLog::~DeferredLog() {
  std::fclose(file_);
}

ssize_t DeferredLog::append(void* log, const char* bytes, std::size_t size) {
  auto& deferred = *static_cast<DeferredLog*>(log);
  // No exception may pass through the C library's stream code; the failure is kept for text() to
  // throw, and 0 tells the stream that the write failed.
  try {
    deferred.text_.append(bytes, size);
  } catch (const std::bad_alloc&) {
    deferred.out_of_storage_ = true;
    return 0;
  }
  return static_cast<ssize_t>(size);
}

std::string DeferredLog::text() const {
  if (out_of_storage_) throw std::bad_alloc();
  return text_;
}

void report_deferred(const DeferredReport& report, std::FILE* log) {
  std::fwrite(report.log.data(), 1, report.log.size(), log);
  if (report.stop) throw *report.stop;
}

}  // namespace sinkmark
