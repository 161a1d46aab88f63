// Feeds arbitrary bytes to every v2 parser and checker; each must answer no
// value (or false) instead of failing.
#include <cstddef>
#include <cstdint>

#include "protocol/v2/legacy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tavro::ByteView input(data, size);
    // Keys and nonces are taken from the input itself when it is long enough,
    // so the checkers also see arbitrary (often undecodable) public keys.
    const tavro::Bytes fallback(32, 0x42);
    const tavro::ByteView keys = size >= 80 ? input.last(80) : tavro::ByteView(fallback);
    const tavro::ByteView key_a = keys.first(32);
    const tavro::ByteView key_b = keys.size() >= 64 ? keys.subspan(32, 32) : keys;
    const tavro::ByteView nonce = keys.first(16);

    tavro::v2::peek_spa_identity(input);
    tavro::v2::parse_spa(input);
    tavro::v2::parse_client_hello(input);
    tavro::v2::verify_spa_ack(input, key_a, key_b, nonce);
    tavro::v2::verify_server_hello(input, key_a, key_b, nonce, key_a);
    return 0;
}
