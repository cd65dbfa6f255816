// GDAL's message handler for the run: quiet, keeping the last error.
#include "gdal/quiet_gdal.hpp"

#include <cpl_error.h>

#include "support/messages.hpp"

namespace sinkmark {

void drop_gdal_message(CPLErr /*type*/, CPLErrorNum /*number*/, const char* /*message*/) {}

QuietGdal::QuietGdal() {
  CPLPushErrorHandler(drop_gdal_message);
  CPLErrorReset();
}

QuietGdal::~QuietGdal() {
  CPLPopErrorHandler();
}

std::string QuietGdal::last_error() {
  const std::string reason = CPLGetLastErrorMsg();
  return reason.empty() ? GDAL_GIVES_NO_REASON : reason;
}

bool QuietGdal::failed() {
  const CPLErr type = CPLGetLastErrorType();
  return type == CE_Failure || type == CE_Fatal;
}

}  // namespace sinkmark
