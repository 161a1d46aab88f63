// Gateway target definitions of the form name=host:port, as given on a
// gateway's command line ("db=[::1]:5432" for an IPv6 host).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavro::storage {

struct TargetSpec {
    std::string name;
    std::string host;
    std::uint16_t port = 0;

    bool operator==(const TargetSpec&) const = default;
};

// Throws ValueError "target deve ser nome=host:porta: '{text}'" when the name
// or the endpoint is missing, and "endpoint inválido: '{endpoint}'" when the
// host is empty or the port is not a decimal number 1 … 65535.
TargetSpec parse_target(std::string_view text);

}  // namespace tavro::storage
