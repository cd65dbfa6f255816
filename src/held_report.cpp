// What a map's reading has to say, held back until the map's turn.
#include "held_report.hpp"

#include <cstdlib>

namespace sinkmark {

HeldLog::HeldLog() : file_(open_memstream(&text_, &size_)) {
  if (file_ == nullptr) throw std::bad_alloc();
}

HeldLog::~HeldLog() {
  if (file_ != nullptr) std::fclose(file_);
  std::free(text_);
}

std::string HeldLog::text() const {
  std::fflush(file_);
  return std::string(text_, size_);
}

void report_held(const HeldReport& report, std::FILE* log) {
  std::fwrite(report.log.data(), 1, report.log.size(), log);
  if (report.stop) throw *report.stop;
}

}  // namespace sinkmark
