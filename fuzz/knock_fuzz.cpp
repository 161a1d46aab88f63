// Feeds arbitrary datagrams to the gateway's knock parser and to the client's
// answer parser; both must return no value instead of failing.
#include <cstddef>
#include <cstdint>

#include "protocol/crypto/identity.h"
#include "protocol/v3/curve.h"
#include "protocol/v3/knock.h"

namespace {

// Fixed randomness so that every run sees the same gateway and knock state.
void counting_random(std::span<std::uint8_t> out) {
    static std::uint8_t next = 0;
    for (auto& b : out) b = next++;
}

struct Fixture {
    tavro::crypto::IdentityPair client = tavro::crypto::gen_identity(counting_random);
    tavro::crypto::IdentityPair gateway = tavro::crypto::gen_identity(counting_random);
    tavro::SecretBytes server_static = tavro::v3::server_static_x25519(gateway.priv);
    tavro::v3::Spa3 state = tavro::v3::build_spa(client.priv, client.pub, gateway.pub, 1,
                                                 tavro::crypto::BuildEnv{counting_random, [] { return 0; }})
                                .state;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Fixture fixture;
    const tavro::ByteView input(data, size);
    if (auto spa = tavro::v3::open_spa(input, fixture.server_static)) {
        tavro::v3::verify_spa(*spa, fixture.gateway.pub);
    }
    tavro::v3::open_ack_full(input, fixture.state);
    tavro::v3::open_ack(input, fixture.state);
    return 0;
}
