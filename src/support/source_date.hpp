// The time that reproducible outputs carry instead of the clock's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sinkmark {

// SOURCE_DATE_EPOCH, in seconds since 1970-01-01 UTC, when it is set; a value
// that is not an integer number of seconds up to the end of the year 9999 is a
// usage stop; so is one after 2155-12-31 for a date held in a .dbf.
std::optional<std::int64_t> source_date_from_environment(bool kept_in_dbf);
// The time as "YYYY-MM-DDTHH:MM:SS.000Z" (UTC), and its date alone as "YYYY-MM-DD".
std::string utc_timestamp(std::int64_t seconds);
std::string utc_date(std::int64_t seconds);

}  // namespace sinkmark
