// One ICMP echo through the system's ping program, for the VPN watchdog and
// latency checks; the round-trip time is read from the program's output.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace tavro::client {

// The ping command line: "ping.exe -n 1 -w <ms>" on Windows, "ping -c 1 -W <s>"
// elsewhere (whole seconds, at least 1).
std::vector<std::string> ping_command(const std::string& address, int timeout_ms);

// Round-trip milliseconds from one run's output: absent for a non-zero exit or
// an output without "ttl=" (any letter case); the first "=N ms" or "<N ms" when
// printed as a whole number; otherwise `elapsed_ms`, what the program took.
std::optional<double> parse_ping_output(int exit_status, std::string_view output, double elapsed_ms);

// Pings `address` once; absent when it does not answer, the program cannot be
// started or runs past timeout_ms / 1000 + 3 seconds.
std::optional<double> ping(const std::string& address, int timeout_ms = 2000,
                           const platform::ProcessRunner& runner = platform::run_process);

}  // namespace tavro::client
