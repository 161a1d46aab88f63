// Feeds arbitrary handshake messages to the gateway's hello parser and to the
// client's reply check; both must return no value instead of failing.
#include <cstddef>
#include <cstdint>

#include "protocol/crypto/identity.h"
#include "protocol/v3/curve.h"
#include "protocol/v3/handshake.h"

namespace {

// Fixed randomness so that every run sees the same gateway and client handshake.
void counting_random(std::span<std::uint8_t> out) {
    static std::uint8_t next = 0;
    for (auto& b : out) b = next++;
}

struct Fixture {
    tavro::crypto::IdentityPair client = tavro::crypto::gen_identity(counting_random);
    tavro::crypto::IdentityPair gateway = tavro::crypto::gen_identity(counting_random);
    tavro::SecretBytes server_static = tavro::v3::server_static_x25519(gateway.priv);
    tavro::v3::ClientHandshake handshake =
        tavro::v3::build_hello(client.priv, client.pub, gateway.pub, "db",
                               tavro::crypto::BuildEnv{counting_random, [] { return 0; }});
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Fixture fixture;
    const tavro::ByteView input(data, size);
    if (auto hello = tavro::v3::open_hello(input, fixture.server_static)) {
        tavro::v3::verify_hello(*hello, fixture.gateway.pub);
    }
    tavro::v3::finish_client(fixture.handshake, input);
    return 0;
}
