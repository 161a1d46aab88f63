// The services that tunnels may reach, checked once at gateway construction.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tavro::gateway {

struct TargetEndpoint {
    std::string host;
    std::int64_t port = 0;
};

using TargetMap = std::map<std::string, TargetEndpoint>;

// Throws ValueError "nome de target inválido: {name}" for an empty name, one
// that is not UTF-8 or longer than 255 bytes, and "endpoint inválido para
// {name}" for an empty host or a port outside 1..65535.
TargetMap validate_targets(const TargetMap& targets);

}  // namespace tavro::gateway
