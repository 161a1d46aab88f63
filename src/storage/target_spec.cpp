// Parsing of name=host:port target definitions.
#include "storage/target_spec.h"

#include <algorithm>

#include "protocol/errors.h"

namespace tavro::storage {
namespace {

constexpr unsigned MAX_PORT = 65535;

bool is_decimal(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal port 1 … 65535; zero when the text is anything else.
std::uint16_t port_of(std::string_view text) {
    // Empty text, signs and spaces are rejected: "+80" and " 80" both give 0.
    if (!is_decimal(text)) return 0;
    unsigned value = 0;
    for (const char c : text) {
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checked after every digit so long input cannot overflow: "99999999" stops at 99999.
        // Leading zeros pass ("0080" is 80), and "0" gives 0, which the caller rejects.
        if (value > MAX_PORT) return 0;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

TargetSpec parse_target(std::string_view text) {
    // The split is at the first '=', so "a=b=c:1" gives the name "a" and the endpoint "b=c:1".
    const std::size_t equals = text.find('=');
    const std::string_view name =
        equals == std::string_view::npos ? std::string_view() : text.substr(0, equals);
    const std::string_view endpoint =
        equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1);
    if (name.empty() || endpoint.empty()) {
        throw ValueError("target deve ser nome=host:porta: '" + std::string(text) + "'");
    }

    std::string_view host;
    std::string_view port;
    // For "[::1]:5432", rest is "::1]:5432" and close is 3, so the host is "::1". The leading
    // colons are trimmed from "]:5432"'s tail, giving "5432". Without ']' the port stays empty and
    // the endpoint is rejected.
    if (endpoint.starts_with('[')) {
        // IPv6 literal: the host is inside the brackets.
        const std::string_view rest = endpoint.substr(1);
        const std::size_t close = rest.find(']');
        host = rest.substr(0, close);
        if (close != std::string_view::npos) {
            port = rest.substr(close + 1);
            port.remove_prefix(std::min(port.find_first_not_of(':'), port.size()));
        }
    } else {
        // The last colon splits, so "db.local:5432" gives the host "db.local" and the port 5432;
        // with no colon, host and port stay empty.
        const std::size_t colon = endpoint.rfind(':');
        if (colon != std::string_view::npos) {
            host = endpoint.substr(0, colon);
            port = endpoint.substr(colon + 1);
        }
    }
    const std::uint16_t number = port_of(port);
    // An empty host such as ":5432" and a bad or zero port share the same error.
    if (host.empty() || number == 0) {
        throw ValueError("endpoint inválido: '" + std::string(endpoint) + "'");
    }
    return {std::string(name), std::string(host), number};
}

}  // namespace tavro::storage
