// GDAL's own messages kept off the run's log.
#pragma once

#include <cpl_error.h>

#include <string>

namespace sinkmark {

// GDAL's message handler that writes nothing: errors, warnings and the debug
// lines that CPL_DEBUG asks for alike. GDAL keeps the last error all the same.
void drop_gdal_message(CPLErr type, CPLErrorNum number, const char* message);

// While it lives, GDAL's messages on this thread are not written anywhere;
// the last error is kept to explain a failure.
class QuietGdal {
 public:
  QuietGdal();
  ~QuietGdal();
  QuietGdal(const QuietGdal&) = delete;
  QuietGdal& operator=(const QuietGdal&) = delete;
  // The last error GDAL gave since the object was made, or a text that says it gave none.
  static std::string last_error();
  // Whether GDAL has reported a failure since the object was made.
  static bool failed();
};

}  // namespace sinkmark
