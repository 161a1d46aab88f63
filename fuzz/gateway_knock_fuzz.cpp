// Hostile datagrams against the gateway's knock handler: it must never crash,
// throw, or grow beyond its bounds, whatever arrives.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.h"

namespace {

tavro::gateway::Gateway& gateway() {
    static tavro::gateway::Gateway instance = [] {
        tavro::gateway::GatewayOptions options;
        options.allow_legacy_v2 = true;
        options.respond_to_denied_spa = true;
        options.spa_rate = 1e9;  // keep the handler busy instead of rate limited
        return tavro::fuzzing::make_gateway(options);
    }();
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the source address so the rate limiter sees many.
    const std::string ip = "10.0.0." + std::to_string(data[0]);
    gateway().handle_datagram(tavro::ByteView(data + 1, size - 1), ip);
    return 0;
}
