// GDAL's own messages kept off the run's log.
#pragma once

#include <string>

namespace sinkmark {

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
