// ISO 8601 calendar, week and ordinal dates.
#include "storage/iso_date.h"

#include <cstdio>
#include <ctime>

namespace tavro::storage {

namespace chr = std::chrono;

namespace {

constexpr int kMinYear = 1;
constexpr int kMaxYear = 9999;

// Exactly `count` ASCII digits at the front of `text`, consumed.
std::optional<int> take_digits(std::string_view& text, std::size_t count) {
    // At most four digits are read, so `value` stays far below int overflow.
    if (text.size() < count) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    text.remove_prefix(count);
    return value;
}

bool take(std::string_view& text, char expected) {
    if (text.empty() || text.front() != expected) return false;
    text.remove_prefix(1);
    return true;
}

// ok() rejects impossible days such as 30 February; the range check keeps results within years 1
// to 9999.
std::optional<chr::year_month_day> checked(chr::year_month_day date) {
    if (!date.ok() || date.year() < chr::year{kMinYear} || date.year() > chr::year{kMaxYear})
        return std::nullopt;
    return date;
}

bool has_week_53(int year) {
    // An ISO year has 53 weeks when 1 January is a Thursday, or a Wednesday in a leap year.
    const chr::weekday first{chr::sys_days{chr::year{year} / chr::January / 1}};
    return first == chr::Thursday || (first == chr::Wednesday && chr::year{year}.is_leap());
}

std::optional<chr::year_month_day> from_week_date(int year, int week, int day) {
    if (week < 1 || week > 53 || (week == 53 && !has_week_53(year)) || day < 1 || day > 7)
        return std::nullopt;
    // Week 1 is the week that holds 4 January.
    const chr::sys_days january_4{chr::year{year} / chr::January / 4};
    // iso_encoding runs from Monday=1 to Sunday=7; if 4 January is a Sunday, the calculation steps
    // back 6 days, so week 1 can begin in the previous calendar year.
    const chr::sys_days week_1_monday = january_4 - chr::days{chr::weekday{january_4}.iso_encoding() - 1};
    // Week 2, day 3 lies 7+2=9 days after the Monday of week 1; checked() then rejects a result
    // outside years 1 to 9999, which can happen for week 1 of year 1.
    return checked(chr::year_month_day{week_1_monday + chr::days{(week - 1) * 7 + (day - 1)}});
}

std::optional<chr::year_month_day> from_ordinal_date(int year, int day_of_year) {
    // Day 366 is accepted only in leap years.
    const int days_in_year = chr::year{year}.is_leap() ? 366 : 365;
    if (day_of_year < 1 || day_of_year > days_in_year) return std::nullopt;
    const chr::sys_days january_1{chr::year{year} / chr::January / 1};
    return checked(chr::year_month_day{january_1 + chr::days{day_of_year - 1}});
}

// Everything after the year; `extended` says whether the year was followed by "-".
std::optional<chr::year_month_day> parse_after_year(int year, std::string_view rest, bool extended) {
    // "W" selects a week date; a week with no day number means its Monday.
    if (take(rest, 'W')) {
        auto week = take_digits(rest, 2);
        if (!week) return std::nullopt;
        if (rest.empty()) return from_week_date(year, *week, 1);
        // In the extended form a "-" must separate week and day; in the basic form a stray "-"
        // fails in take_digits.
        if (extended && !take(rest, '-')) return std::nullopt;
        auto day = take_digits(rest, 1);
        if (!day || !rest.empty()) return std::nullopt;
        return from_week_date(year, *week, *day);
    }
    // Exactly three characters left means an ordinal date, "YYYYDDD" or "YYYY-DDD"; this test
    // comes before the month-and-day form, which always has more characters left.
    if (rest.size() == 3) {
        auto day_of_year = take_digits(rest, 3);
        if (!day_of_year) return std::nullopt;
        return from_ordinal_date(year, *day_of_year);
    }
    auto month = take_digits(rest, 2);
    // The basic form is "YYYYMMDD" and the extended form is "YYYY-MM-DD"; whether "-" follows the
    // year decides which one is required.
    if (!month || (extended && !take(rest, '-'))) return std::nullopt;
    auto day = take_digits(rest, 2);
    if (!day || !rest.empty()) return std::nullopt;
    return checked(chr::year{year} / chr::month{static_cast<unsigned>(*month)} /
                   chr::day{static_cast<unsigned>(*day)});
}

}  // namespace

std::optional<chr::year_month_day> parse_iso_date(std::string_view text) {
    auto year = take_digits(text, 4);
    // Year 0000 is rejected here, before any further parsing.
    if (!year || *year < kMinYear) return std::nullopt;
    const bool extended = take(text, '-');
    return parse_after_year(*year, text, extended);
}

std::string format_iso_date(chr::year_month_day date) {
    char buffer[16];
    // Years within 1 to 9999 always print as four digits, so the result is exactly 10 characters
    // and fits the buffer.
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return buffer;
}

chr::year_month_day local_today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    // struct tm counts years from 1900 and months from 0, hence the two corrections.
    return chr::year{local.tm_year + 1900} / chr::month{static_cast<unsigned>(local.tm_mon + 1)} /
           chr::day{static_cast<unsigned>(local.tm_mday)};
}

}  // namespace tavro::storage
