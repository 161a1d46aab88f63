// Calendar dates in ISO 8601 text: every date form is read, the extended form is written.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::storage {

// Reads YYYY-MM-DD, YYYYMMDD, week dates (YYYY-Www-D, YYYYWwwD, and YYYY-Www /
// YYYYWww meaning that week's Monday) and ordinal dates (YYYY-DDD, YYYYDDD).
// Years 0001-9999. No value for anything else, never throws.
std::optional<std::chrono::year_month_day> parse_iso_date(std::string_view text);

// YYYY-MM-DD.
std::string format_iso_date(std::chrono::year_month_day date);

// Today's date in the local time zone.
std::chrono::year_month_day local_today();

}  // namespace tavro::storage
