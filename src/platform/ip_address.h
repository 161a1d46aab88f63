// Canonical text of raw IP addresses, shared by both socket implementations so
// that endpoints and normalised addresses read the same on every platform.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/socket.h"

struct sockaddr_storage;

namespace tavro::platform {

// Dotted decimal of a 4-byte address.
std::string ipv4_text(std::span<const std::uint8_t, 4> addr);

// RFC 5952 text of a 16-byte address: lowercase, no leading zeros, the longest
// run (first on a tie) of two or more zero groups written as "::". An
// IPv4-mapped address is written as dotted IPv4 when `unmap_ipv4` is set.
std::string ipv6_text(std::span<const std::uint8_t, 16> addr, bool unmap_ipv4);

// Host text (IPv6 as is, not unmapped) and port of an IPv4 or IPv6 socket
// address; an empty endpoint for other families.
Endpoint to_endpoint(const sockaddr_storage& addr);

}  // namespace tavro::platform
