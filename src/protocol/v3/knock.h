// The v3 knock (SPA3) and its answer (ACK3): one UDP datagram each way. The
// knock body is encrypted to the gateway's static X25519 key, so the client's
// identity never appears in clear; the answer is sealed under the knock's own
// key, which only the knock's sender holds.
#pragma once

#include <cstdint>
#include <optional>

#include "protocol/bytes.h"
#include "protocol/constants.h"
#include "protocol/crypto/random.h"

namespace tavro::v3 {

// One knock as the client built it or as the gateway opened it.
struct Spa3 {
    std::uint8_t action = 0;
    Bytes client_pub;
    std::uint64_t timestamp = 0;  // seconds since the epoch, as carried on the wire
    Bytes nonce;
    SecretBytes key;  // the knock key; it also seals the answer
    Bytes e_pub;
    Bytes sig;
};

struct Ack3 {
    bool ok = false;
    std::uint32_t window = 0;  // seconds
};

struct BuiltSpa {
    Bytes packet;
    Spa3 state;
};

// Throws V3Error for an action outside 0..255, a gateway key that does not
// convert or converts to a low-order point, or keys of the wrong size.
BuiltSpa build_spa(ByteView client_priv, ByteView client_pub, ByteView server_pub,
                   int action = SPA_ACTION_OPEN, const crypto::BuildEnv& env = crypto::default_env());

// Decrypts a knock with the gateway's static X25519 private key; does not check
// the signature. No value for anything that is not a knock for this gateway.
std::optional<Spa3> open_spa(ByteView pkt, ByteView server_static);
// The same with the static key's public half already known, which spares a
// scalar multiplication per datagram on a gateway under a flood.
std::optional<Spa3> open_spa(ByteView pkt, ByteView server_static, ByteView server_static_pub);

// True when the knock's signature is valid for its client_pub and this gateway.
bool verify_spa(const Spa3& spa, ByteView server_pub);

// The answer to a knock; `window` is clamped into 0..4294967295.
Bytes build_ack(const Spa3& spa, bool ok, std::int64_t window = 0);

// No value unless `pkt` is the answer to exactly the knock described by `spa`.
std::optional<Ack3> open_ack_full(ByteView pkt, const Spa3& spa);
std::optional<bool> open_ack(ByteView pkt, const Spa3& spa);

}  // namespace tavro::v3
