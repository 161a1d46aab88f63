// Feeds arbitrary handshake messages to the gateway's hello parser and to the
// client's reply check; both must return no value instead of failing.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "protocol/v3/handshake.h"

namespace {

struct Fixture : tavro::fuzzing::Parties {
    tavro::v3::ClientHandshake handshake =
        tavro::v3::build_hello(client.priv, client.pub, gateway.pub, "db", tavro::fuzzing::fixed_env());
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
