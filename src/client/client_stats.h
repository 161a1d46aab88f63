// Counters of one tunnel client, copied out as one consistent record.
#pragma once

#include <cstdint>
#include <optional>

namespace tavro::client {

struct ClientStats {
    std::uint64_t bytes_out = 0;  // local applications -> tunnels
    std::uint64_t bytes_in = 0;   // tunnels -> local applications
    std::uint64_t active_connections = 0;
    std::uint64_t total_connections = 0;
    std::uint64_t failed_connections = 0;
    std::optional<double> last_rtt_ms;  // of the latest knock with a valid answer

    bool operator==(const ClientStats&) const = default;
};

}  // namespace tavro::client
