// Hostile first handshake messages against the gateway's hello checks: they
// must never crash or throw, whatever the bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

namespace {

tavro::gateway::Gateway& gateway() {
    static tavro::gateway::Gateway instance = [] {
        tavro::gateway::GatewayOptions options;
        options.allow_legacy_v2 = true;
        options.bind_source_ip = false;
        return tavro::fuzzing::make_gateway(options, {{"echo", {"127.0.0.1", 7}}});
    }();
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The framing never hands over more than 4096 bytes.
    if (size > 4096) return 0;
    auto hello = gateway().check_hello(tavro::ByteView(data, size), "10.0.0.1");
    if (hello) {
        // A hello that passed every check: building the reply must not crash
        // either; a refused key is an ordinary error.
        try {
            hello->respond();
        } catch (const tavro::ValueError&) {
        }
    }
    return 0;
}
