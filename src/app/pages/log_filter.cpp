// matches and format_entry of the logs page.
#include "app/pages/log_filter.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "app/widgets/text.h"

namespace tavro::app {

namespace {

// A linear search of FILTERS by label; an unknown label gives null, and matches() then applies no
// filter, only the search.
const LogFilter* find_filter(std::string_view label) {
    const auto found =
        std::find_if(FILTERS.begin(), FILTERS.end(), [&](const LogFilter& f) { return f.label == label; });
    return found == FILTERS.end() ? nullptr : &*found;
}

bool has_error_word(const std::string& message) {
    // The message is lowercased before each word is looked for as a substring.
    const QString lower = qs(message).toLower();
    return std::any_of(ERROR_WORDS.begin(), ERROR_WORDS.end(),
                       [&](std::string_view word) { return lower.contains(qs(word)); });
}

bool scope_allowed(const LogFilter& filter, const std::string& scope) {
    const auto& allowed = filter.scopes;
    // A filter whose scope list holds only empty strings allows every scope; otherwise the scope
    // must match exactly, and an empty scope never passes.
    if (std::all_of(allowed.begin(), allowed.end(), [](std::string_view s) { return s.empty(); }))
        return true;
    return !scope.empty() && std::find(allowed.begin(), allowed.end(), scope) != allowed.end();
}

std::tm local_time(double seconds) {
    // Fractional seconds are dropped; the reentrant localtime variant for each platform is used.
    const auto whole = static_cast<std::time_t>(std::floor(seconds));
    std::tm parts{};
#ifdef _WIN32
    localtime_s(&parts, &whole);
#else
    localtime_r(&whole, &parts);
#endif
    return parts;
}

}  // namespace

bool matches(const LogEntry& entry, std::string_view filter, const QString& search) {
    if (const LogFilter* chosen = find_filter(filter)) {
        if (chosen->errors_only && !has_error_word(entry.message)) return false;
        if (!scope_allowed(*chosen, entry.scope)) return false;
    }
    // Applied after the filter; the trimmed search text is matched case-insensitively against
    // "scope message", so a blank search matches every entry that passed the filter.
    const QString needle = search.trimmed();
    if (needle.isEmpty()) return true;
    const QString haystack = qs(entry.scope) + QLatin1Char(' ') + qs(entry.message);
    return haystack.contains(needle, Qt::CaseInsensitive);
}

QString format_entry(const LogEntry& entry) {
    const std::tm parts = local_time(entry.time);
    char clock[16];
    // For example, a local time of 13:05:09 gives "13:05:09"; 16 bytes leave room for the eight
    // characters and the terminator.
    std::strftime(clock, sizeof clock, "%H:%M:%S", &parts);
    return QString::fromLatin1(clock) + QStringLiteral("  [") + qs(entry.scope) + QStringLiteral("]  ") +
           qs(entry.message);
}

}  // namespace tavro::app
