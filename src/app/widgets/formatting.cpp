// Number formatters and the error-text translation of formatting.h.
#include "app/widgets/formatting.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "app/widgets/text.h"

namespace tavro::app {

// Divides by 1024 until the value is under 1024 or the unit is GB, with one decimal. For example,
// 1536 gives "1.5 KB", 1024 gives "1.0 KB", and 2^41 stays at GB as "2048.0 GB". Values under 1024
// take the early return and print as a whole number with no decimal.
QString fmt_bytes(std::uint64_t n) {
    static constexpr const char* UNITS[] = {"B", "KB", "MB", "GB"};
    static constexpr std::size_t LAST = std::size(UNITS) - 1;
    if (n < 1024) return QStringLiteral("%1 B").arg(n);
    double value = static_cast<double>(n);
    std::size_t unit = 0;
    while (value >= 1024.0 && unit < LAST) {
        value /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(UNITS[unit]));
}

QString fmt_rate(double bytes_per_second) {
    // Counters that went backwards (a fresh client) must not show a negative rate.
    double whole = std::isfinite(bytes_per_second) ? std::trunc(bytes_per_second) : 0.0;
    if (whole < 0.0) whole = 0.0;
    // Half of the largest uint64 becomes 2^63 as a double, which fits uint64. The largest uint64
    // itself would round to 2^64 and make the cast out of range.
    static constexpr double LIMIT = static_cast<double>(std::numeric_limits<std::uint64_t>::max() / 2);
    if (whole > LIMIT) whole = LIMIT;
    return fmt_bytes(static_cast<std::uint64_t>(whole)) + QStringLiteral("/s");
}

QString fmt_duration(double seconds) {
    static constexpr double LIMIT = 1e15;  // far beyond any session, keeps the cast defined
    double whole = std::isfinite(seconds) ? std::trunc(seconds) : 0.0;
    if (whole < 0.0) whole = 0.0;
    if (whole > LIMIT) whole = LIMIT;
    const auto total = static_cast<std::uint64_t>(whole);
    // Hours are not padded. For example, 3725 seconds gives "1:02:05" and 90000 gives "25:00:00".
    return QStringLiteral("%1:%2:%3")
        .arg(total / 3600)
        .arg((total % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

namespace {

// A validator message split at its location prefix.
struct LocatedMessage {
    std::optional<std::string_view> service;
    std::string_view rest;
};

// Consumes `word` from the front of `text`.
bool take(std::string_view& text, std::string_view word) {
    // On a mismatch, `text` is left untouched, so callers can try another word.
    if (!text.starts_with(word)) return false;
    text.remove_prefix(word.size());
    return true;
}

// Consumes one or more ASCII digits and returns them.
std::optional<std::string_view> take_digits(std::string_view& text) {
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    // With no leading digit, nothing is consumed.
    if (n == 0) return std::nullopt;
    const std::string_view digits = text.substr(0, n);
    text.remove_prefix(n);
    return digits;
}

// "perfil <digits>[, serviço <digits>]: <rest of the line>".
std::optional<LocatedMessage> split_location(std::string_view text) {
    if (!take(text, "perfil ") || !take_digits(text)) return std::nullopt;
    LocatedMessage located;
    // The service part is parsed on a copy. In "perfil 2, serviço x: …" the service has no digits,
    // so `text` stays at the comma, the ": " check below fails, and the whole line is then
    // translated as a plain key.
    std::string_view after_profile = text;
    if (take(after_profile, ", serviço ")) {
        if (auto service = take_digits(after_profile)) {
            located.service = service;
            text = after_profile;
        }
    }
    if (!take(text, ": ")) return std::nullopt;
    // Only the first line is kept. When there is no newline, find gives npos and substr keeps
    // everything.
    located.rest = text.substr(0, text.find('\n'));
    return located;
}

QString with_first_upper(QString text) {
    // A first character that is half of a surrogate pair is left as it is.
    if (!text.isEmpty() && !text.front().isSurrogate()) text.front() = text.front().toUpper();
    return text;
}

}  // namespace

// For "perfil 2, serviço 3: campos ausentes: host, port", the profile number is dropped. The
// prefix is tq("serviço {n}: ") with n=3, and "host, port" fills {campos}.
QString translate_error(std::string_view text) {
    const auto located = split_location(text);
    if (!located) return tq(text);
    const QString prefix =
        located->service ? tq("serviço {n}: ", {{"n", std::string(*located->service)}}) : QString();
    const std::string_view rest = located->rest;
    static constexpr std::string_view MISSING = "campos ausentes: ";
    if (rest.starts_with(MISSING)) {
        // The rest starts with MISSING, so the first ": " is the one that ends it, and +2 lands on
        // the field list.
        const std::string_view fields = rest.substr(rest.find(": ") + 2);
        return prefix + tq("campos ausentes: {campos}", {{"campos", fields}});
    }
    if (rest.starts_with("no máximo ")) return prefix + tq(rest);
    // The capital goes on the first character of prefix plus text. With a service, that is the
    // prefix's first letter, not the message's. Texts starting "no máximo " skip this and keep
    // their case.
    return with_first_upper(prefix + tq(rest));
}

QString translate_error(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // `utf8` holds the bytes for as long as the view is in use.
    return translate_error(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

}  // namespace tavro::app
