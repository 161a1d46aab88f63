// Feeds arbitrary datagrams to the gateway's knock parser and to the client's
// answer parser; both must return no value instead of failing.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "protocol/v3/knock.h"

namespace {

struct Fixture : tavro::fuzzing::Parties {
    tavro::v3::Spa3 state =
        tavro::v3::build_spa(client.priv, client.pub, gateway.pub, 1, tavro::fuzzing::fixed_env()).state;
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
