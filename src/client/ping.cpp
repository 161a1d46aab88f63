// Runs the system's ping once and reads its round-trip time.
#include "client/ping.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "protocol/errors.h"

namespace tavro::client {

namespace {

// Extra seconds the runner waits beyond the ping program's own timeout, so a ping that waits its
// full time can still exit by itself; with the default 2000 ms the runner allows 5 s.
constexpr double GRACE_SECONDS = 3.0;

bool contains_ttl(std::string_view output) {
    // Works on a lowercased copy so that "TTL=" and "ttl=" match alike.
    std::string lower(output);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("ttl=") != std::string::npos;
}

bool is_space(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool is_digit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// The digits of the first "=N ms" or "<N ms" (blanks allowed around N), if any.
std::optional<std::string_view> whole_ms_time(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '=' && text[i] != '<') continue;
        std::size_t pos = i + 1;
        while (pos < text.size() && is_space(text[pos])) ++pos;
        const std::size_t digits_start = pos;
        while (pos < text.size() && is_digit(text[pos])) ++pos;
        // A sign with no digits after it, as in "time= ms", is skipped, and scanning goes on from
        // the next character.
        if (pos == digits_start) continue;
        const std::string_view digits = text.substr(digits_start, pos - digits_start);
        while (pos < text.size() && is_space(text[pos])) ++pos;
        // "time=23 ms" gives "23" and "time<1ms" gives "1", but in "time=23.4 ms" the '.' ends the
        // digits and ".4" is not "ms", so a decimal time yields nothing and the caller falls back
        // to elapsed_ms.
        if (text.substr(pos, 2) == "ms") return digits;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> ping_command(const std::string& address, int timeout_ms) {
#ifdef _WIN32
    return {"ping.exe", "-n", "1", "-w", std::to_string(timeout_ms), address};
#else
    // This -W takes whole seconds: 2500 ms truncates to 2, and 500 ms gives 0, which is raised to
    // 1.
    return {"ping", "-c", "1", "-W", std::to_string(std::max(1, timeout_ms / 1000)), address};
#endif
}

std::optional<double> parse_ping_output(int exit_status, std::string_view output, double elapsed_ms) {
    // A zero exit alone is not enough; a reply must also show a TTL.
    if (exit_status != 0 || !contains_ttl(output)) {
        return std::nullopt;  // e.g. a router's "unreachable" reply carries no TTL
    }
    if (const auto digits = whole_ms_time(output)) {
        try {
            // Only digits reach stod, so the one failure left is a value out of range.
            return std::stod(std::string(*digits));
        } catch (const std::exception&) {
            // An absurdly long number: fall back to the measured time.
        }
    }
    return elapsed_ms;
}

std::optional<double> ping(const std::string& address, int timeout_ms,
                           const platform::ProcessRunner& runner) {
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    platform::ProcessResult result;
    try {
        result = runner(ping_command(address, timeout_ms), "", timeout_ms / 1000.0 + GRACE_SECONDS);
    } catch (const Error&) {
        return std::nullopt;
    }
    if (result.timed_out) {
        return std::nullopt;
    }
    // Measured after the run, so it includes starting the program and is above the real round
    // trip.
    const double elapsed_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    return parse_ping_output(result.exit_status, result.out, elapsed_ms);
}

}  // namespace tavro::client
