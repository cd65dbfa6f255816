// A deferred log: what a map's reading has to say, written when the map's turn
// in the run comes, so that a map can be read before the phases ahead of it.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "support/messages.hpp"
#include "support/stop.hpp"

namespace sinkmark {

// The lines that the reading would have written to the log, and the stop it came to.
struct DeferredReport {
  std::string log;
  std::optional<Stop> stop;
};

// A log stream whose text is kept in memory. It writes through to the text,
// which grows as a string does, with no stream buffer to make and fill for
// each reading.
class DeferredLog {
 public:
  DeferredLog();
  ~DeferredLog();
  DeferredLog(const DeferredLog&) = delete;
  DeferredLog& operator=(const DeferredLog&) = delete;
  std::FILE* file() const { return file_; }
  // The text written so far; std::bad_alloc when storage for some of it could
  // not be had.
  std::string text() const;

 private:
  static ssize_t append(void* log, const char* bytes, std::size_t size);

  std::string text_;
  bool out_of_storage_ = false;
  std::FILE* file_;
};

// Runs read(log) with a deferred log; a stop, or storage that cannot be had,
// ends the reading and is kept in the report with the lines before it.
template <typename Read>
DeferredReport read_quietly(Read read) {
  DeferredReport report;
  try {
    DeferredLog log;
    try {
      read(log.file());
    } catch (const Stop& stop) {
      report.stop = stop;
    } catch (const std::bad_alloc&) {
      report.stop = allocation_failure();
    }
    report.log = log.text();
  } catch (const std::bad_alloc&) {
    report.stop = allocation_failure();
  }
  return report;
}

// Writes a reading's deferred log, and stops the run where the reading stopped.
void report_deferred(const DeferredReport& report, std::FILE* log);

}  // namespace sinkmark
