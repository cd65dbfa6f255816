// SOURCE_DATE_EPOCH, read from the environment and written as UTC text.
#include "support/source_date.hpp"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/messages.hpp"

namespace sinkmark {

namespace {

constexpr const char* VARIABLE = "SOURCE_DATE_EPOCH";
// 9999-12-31T23:59:59Z, the last second that a four-digit year writes.
constexpr std::int64_t LAST_SECOND = 253402300799;
// 2155-12-31T23:59:59Z: a .dbf holds the year of its last change as one byte
// of years since 1900.
constexpr std::int64_t LAST_DBF_SECOND = 5869583999;

struct UtcTime {
  std::chrono::year_month_day date;
  std::chrono::hh_mm_ss<std::chrono::seconds> time;
};

UtcTime utc(std::int64_t seconds) {
  const std::chrono::sys_seconds point{std::chrono::seconds(seconds)};
  const auto day = std::chrono::floor<std::chrono::days>(point);
  return {std::chrono::year_month_day(day), std::chrono::hh_mm_ss(point - day)};
}

std::string date_text(const std::chrono::year_month_day& date) {
  // Room for the widest numbers the directives may be given.
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

}  // namespace

std::optional<std::int64_t> source_date_from_environment(bool kept_in_dbf) {
  const char* text = std::getenv(VARIABLE);
  if (text == nullptr) return std::nullopt;
  const std::string_view digits(text);
  std::int64_t seconds = -1;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
  if (digits.empty() || digits.front() == '-' || error != std::errc() ||
      end != digits.data() + digits.size() || seconds > LAST_SECOND) {
    throw time_setting_failure(VARIABLE, digits);
  }
  if (kept_in_dbf && seconds > LAST_DBF_SECOND) throw dbf_date_beyond(VARIABLE, digits);
  return seconds;
}

std::string utc_timestamp(std::int64_t seconds) {
  const UtcTime time = utc(seconds);
  char clock[64];
  std::snprintf(clock, sizeof clock, "T%02ld:%02ld:%02ld.000Z",
                static_cast<long>(time.time.hours().count()),
                static_cast<long>(time.time.minutes().count()),
                static_cast<long>(time.time.seconds().count()));
  return date_text(time.date) + clock;
}

std::string utc_date(std::int64_t seconds) {
  return date_text(utc(seconds).date);
}

}  // namespace sinkmark
