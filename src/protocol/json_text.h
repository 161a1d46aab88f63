// The one JSON writer of the system. It writes text byte for byte as Python's
// json.dumps does for the same value, so that wire messages and files look the
// same whichever side wrote them.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::json_text {

struct JsonStyle {
    std::optional<unsigned> indent;  // none: everything on one line
    bool ensure_ascii = true;        // non-ASCII as \uXXXX (surrogate pairs beyond the BMP)
    std::string_view item_separator = ", ";
    std::string_view key_separator = ": ";
};

// json.dumps(value): ", " and ": ", non-ASCII escaped, one line.
inline constexpr JsonStyle DEFAULT_STYLE{};

// json.dumps(value, indent=n, ensure_ascii=...): "," at line ends and ": ".
constexpr JsonStyle indented(unsigned n, bool ensure_ascii = true) {
    return {n, ensure_ascii, ",", ": "};
}

// json.dumps(value, separators=(",", ":"), ensure_ascii=...).
constexpr JsonStyle compact(bool ensure_ascii = true) {
    return {std::nullopt, ensure_ascii, ",", ":"};
}

// Keys keep their insertion order; no final newline. Floats are written as
// Python's repr writes them (shortest round trip: 1.0, 2.5, 1e-05). Invalid
// UTF-8 in a string is written as U+FFFD. Throws ValueError for NaN or
// infinity (the result would not be JSON), for binary values and for nesting
// deeper than MAX_DEPTH.
std::string dumps(const nlohmann::ordered_json& value, const JsonStyle& style = DEFAULT_STYLE);

inline constexpr std::size_t MAX_DEPTH = 512;

// The float text alone, e.g. for logs: "1.0", "1e+16", "-0.0".
std::string float_repr(double value);

}  // namespace tavro::json_text
