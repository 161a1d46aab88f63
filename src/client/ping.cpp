// Runs the system's ping once and reads its round-trip time.
#include "client/ping.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <regex>

#include "protocol/errors.h"

namespace tavro::client {

namespace {

constexpr double GRACE_SECONDS = 3.0;

bool contains_ttl(std::string_view output) {
    std::string lower(output);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("ttl=") != std::string::npos;
}

}  // namespace

std::vector<std::string> ping_command(const std::string& address, int timeout_ms) {
#ifdef _WIN32
    return {"ping.exe", "-n", "1", "-w", std::to_string(timeout_ms), address};
#else
    return {"ping", "-c", "1", "-W", std::to_string(std::max(1, timeout_ms / 1000)), address};
#endif
}

std::optional<double> parse_ping_output(int exit_status, std::string_view output, double elapsed_ms) {
    if (exit_status != 0 || !contains_ttl(output)) {
        return std::nullopt;  // e.g. a router's "unreachable" reply carries no TTL
    }
    static const std::regex time_pattern(R"([=<]\s*(\d+)\s*ms)");
    std::cmatch match;
    if (std::regex_search(output.data(), output.data() + output.size(), match, time_pattern)) {
        try {
            return std::stod(match[1].str());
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
    const double elapsed_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    return parse_ping_output(result.exit_status, result.out, elapsed_ms);
}

}  // namespace tavro::client
