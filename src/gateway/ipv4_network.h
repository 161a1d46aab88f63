// IPv4 addresses as numbers and networks in CIDR form, for the VPN slot
// registry and the privileged peer program (which must agree exactly).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::gateway {

// Strict dotted quad (four decimal numbers 0..255, no leading zeros).
std::optional<std::uint32_t> parse_ipv4(std::string_view text);
// Same, but a ValueError naming the fault instead of no value.
std::uint32_t require_ipv4(std::string_view text);
std::string format_ipv4(std::uint32_t address);

struct Ipv4Network {
    std::uint32_t network = 0;
    int prefix = 32;

    std::uint64_t size() const { return std::uint64_t{1} << (32 - prefix); }
    std::uint32_t broadcast() const { return static_cast<std::uint32_t>(network + size() - 1); }
    bool contains(std::uint32_t address) const { return address - network < size(); }
};

// "a.b.c.d/n" (or a bare address, meaning /32) with no host bits set;
// ValueError otherwise.
Ipv4Network parse_ipv4_network(std::string_view text);

}  // namespace tavro::gateway
