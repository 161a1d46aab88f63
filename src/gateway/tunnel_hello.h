// A client hello decoded whatever its protocol version, with the two steps
// that differ between versions (signature check and response) bound in.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "protocol/bytes.h"

namespace tavro::gateway {

struct HelloResponse {
    Bytes server_hello;
    SecretBytes session_key;
};

struct DecodedHello {
    Bytes client_pub;
    std::uint64_t ts = 0;
    Bytes replay_key;
    Bytes target;  // raw bytes, 1 to 255 of them
    std::function<bool()> verify;
    // Throws ValueError when the client's key material is refused.
    std::function<HelloResponse()> respond;
};

struct GatewayKeys {
    ByteView server_priv;
    ByteView server_pub;
    ByteView server_static;  // X25519 private key derived from server_priv
};

// No value for anything that is neither a v3 hello to this gateway nor, with
// `allow_legacy_v2`, a well-signed v2 hello. Never throws on hostile input.
// The returned functions refer to `keys`, which must outlive them.
std::optional<DecodedHello> decode_hello(ByteView message, const GatewayKeys& keys, bool allow_legacy_v2);

}  // namespace tavro::gateway
