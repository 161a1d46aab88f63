// Set-up shared by the fuzz targets.
#pragma once

#include <cstdint>
#include <span>

#include "gateway/gateway.h"
#include "protocol/crypto/identity.h"
#include "protocol/v3/curve.h"

namespace tavro::fuzzing {

// Fixed randomness, so that every run sees the same keys and messages.
inline void counting_random(std::span<std::uint8_t> out) {
    static std::uint8_t next = 0;
    for (auto& b : out) b = next++;
}

inline crypto::BuildEnv fixed_env() {
    return crypto::BuildEnv{counting_random, [] { return 0; }};
}

// A client and a gateway, with the static key the gateway opens messages with.
struct Parties {
    crypto::IdentityPair client = crypto::gen_identity(counting_random);
    crypto::IdentityPair gateway = crypto::gen_identity(counting_random);
    SecretBytes server_static = v3::server_static_x25519(gateway.priv);
};

// A gateway that authorizes one client; it is never started, the target
// calls its handlers directly.
inline gateway::Gateway make_gateway(const gateway::GatewayOptions& options,
                                     gateway::TargetMap targets = {}) {
    static const crypto::IdentityPair server = crypto::gen_identity();
    static const crypto::IdentityPair client = crypto::gen_identity();
    return gateway::Gateway(server.priv.view(), server.pub, {client.pub}, std::move(targets), options);
}

}  // namespace tavro::fuzzing
