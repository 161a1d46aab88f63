// Building, opening and answering v3 knocks.
#include "protocol/v3/knock.h"

#include <algorithm>
#include <limits>

#include "protocol/crypto/identity.h"
#include "protocol/crypto/primitives.h"
#include "protocol/errors.h"
#include "protocol/v3/constants.h"
#include "protocol/v3/curve.h"
#include "protocol/v3/primitives.h"

namespace tavro::v3 {

namespace {

constexpr std::string_view SIG_LABEL{"tavrovpn-v3-spa-sig\0", 20};
constexpr std::string_view KEY_SALT_LABEL{"tavrovpn-v3-spa\0", 16};
constexpr std::string_view KEY_INFO = "tavrovpn-v3-spa-key";

Bytes make_header(std::string_view magic, ByteView e_pub) {
    Bytes header = to_bytes(magic);
    header.push_back(VERSION);
    append(header, e_pub);
    return header;
}

// The salt hashes the label, the header and the gateway's static X25519 public key. The gateway
// must pass the same public key the client converted from the Ed25519 identity, or decryption
// fails.
SecretBytes knock_key(ByteView shared, ByteView header, ByteView static_pub) {
    return kdf(shared, crypto::sha256(concat(as_bytes(KEY_SALT_LABEL), header, static_pub)),
               as_bytes(KEY_INFO));
}

// Unlike the hello, the 37-byte header goes into the input whole rather than hashed. The gateway's
// identity at the end ties the signature to one gateway.
Bytes signature_input(ByteView header, ByteView client_pub, std::uint8_t action, std::uint64_t ts,
                      ByteView nonce, ByteView server_pub) {
    Bytes input = concat(as_bytes(SIG_LABEL), header, client_pub);
    input.push_back(action);
    put_be64(input, ts);
    append(input, nonce);
    append(input, server_pub);
    return input;
}

}  // namespace

BuiltSpa build_spa(ByteView client_priv, ByteView client_pub, ByteView server_pub, int action,
                   const crypto::BuildEnv& env) {
    // The range is checked before any key work, so `static_cast` below cannot truncate.
    if (action < 0 || action > 255) throw V3Error("ação SPA inválida");
    require_len("chave privada Ed25519", client_priv, IDENTITY_KEY_SIZE);
    require_len("client_pub", client_pub, IDENTITY_KEY_SIZE);
    const Bytes static_pub = ed25519_pub_to_x25519(server_pub);

    const auto ephemeral = crypto::x25519_generate(env.random);
    const Bytes header = make_header(SPA3_MAGIC, ephemeral.pub);
    // `dh` is expected to throw here when the converted gateway key is a low-order point.
    SecretBytes key = knock_key(dh(ephemeral.priv, static_pub), header, static_pub);

    Spa3 spa;
    spa.action = static_cast<std::uint8_t>(action);
    spa.client_pub.assign(client_pub.begin(), client_pub.end());
    spa.timestamp = static_cast<std::uint64_t>(env.now());
    spa.nonce.resize(NONCE_SIZE);
    env.random(spa.nonce);
    // The ephemeral public key is kept because `verify_spa` and `open_ack_full` rebuild the header
    // from it.
    spa.e_pub = ephemeral.pub;
    spa.sig = crypto::ed_sign(
        client_priv, signature_input(header, client_pub, spa.action, spa.timestamp, spa.nonce, server_pub));

    // Body layout: client_pub 0..31, action 32, timestamp 33..40, nonce 41..56, signature 57..120.
    // That is 121 bytes (SPA_BODY), and the packet is 37 + 121 + 16 = 174 bytes.
    Bytes body = concat(client_pub, Bytes{spa.action});
    put_be64(body, spa.timestamp);
    append(body, spa.nonce);
    append(body, spa.sig);

    Bytes packet = concat(header, seal(key, NONCE0, body, header));
    // The key is moved into the state only after sealing; the client needs it to open the answer.
    spa.key = std::move(key);
    return {std::move(packet), std::move(spa)};
}

std::optional<Spa3> open_spa(ByteView pkt, ByteView server_static) {
    // Size and magic are checked before `x25519_public`, so junk datagrams cost no scalar
    // multiplication.
    if (pkt.size() != SPA3_LEN || !has_header(pkt, SPA3_MAGIC)) return std::nullopt;
    try {
        return open_spa(pkt, server_static, crypto::x25519_public(server_static));
    } catch (const ValueError&) {
        return std::nullopt;  // an unusable static key
    }
}

std::optional<Spa3> open_spa(ByteView pkt, ByteView server_static, ByteView static_pub) {
    // The fixed length makes a decrypted body exactly 121 bytes, which keeps the fixed offsets
    // below in range.
    if (pkt.size() != SPA3_LEN || !has_header(pkt, SPA3_MAGIC)) return std::nullopt;
    const ByteView header = pkt.first(EPHEMERAL_HEADER);
    const ByteView e_pub = header.subspan(MAGIC_SIZE + 1);
    try {
        SecretBytes key = knock_key(dh(server_static, e_pub), header, static_pub);
        auto body = open(key, NONCE0, pkt.subspan(EPHEMERAL_HEADER), header);
        if (!body) return std::nullopt;
        const ByteView b = *body;
        Spa3 spa;
        spa.client_pub.assign(b.begin(), b.begin() + 32);
        spa.action = b[32];
        spa.timestamp = get_be64(b.data() + 33);
        spa.nonce.assign(b.begin() + 41, b.begin() + 57);
        spa.sig.assign(b.begin() + 57, b.end());
        spa.e_pub.assign(e_pub.begin(), e_pub.end());
        spa.key = std::move(key);
        return spa;
    } catch (const ValueError&) {
        return std::nullopt;  // a low-order ephemeral key, or an unusable static key
    }
}

// Spa3 does not keep the raw header, so it is rebuilt from `e_pub`. The size check keeps the
// rebuilt header at the 37 bytes the client signed.
bool verify_spa(const Spa3& spa, ByteView server_pub) {
    if (spa.e_pub.size() != 32 || server_pub.size() != IDENTITY_KEY_SIZE) return false;
    const Bytes header = make_header(SPA3_MAGIC, spa.e_pub);
    return crypto::ed_verify(
        spa.client_pub, spa.sig,
        signature_input(header, spa.client_pub, spa.action, spa.timestamp, spa.nonce, server_pub));
}

// Body: ok byte, the knock's nonce echoed, then the window as 32-bit big-endian, 1 + 16 + 4 = 21
// bytes (ACK_BODY). For example, a window of −5 is sent as 0, and 2^40 as 4294967295.
Bytes build_ack(const Spa3& spa, bool ok, std::int64_t window) {
    require_len("nonce", spa.nonce, NONCE_SIZE);
    const auto clamped = std::clamp<std::int64_t>(window, 0, std::numeric_limits<std::uint32_t>::max());
    Bytes body{static_cast<std::uint8_t>(ok ? 1 : 0)};
    append(body, spa.nonce);
    put_be32(body, static_cast<std::uint32_t>(clamped));
    const Bytes header = make_header(ACK3_MAGIC, spa.e_pub);
    // The answer reuses the knock's key with NONCE1, so it never repeats the key and nonce pair of
    // the knock. Its header carries the knock's ephemeral key.
    return concat(header, seal(spa.key, NONCE1, body, header));
}

std::optional<Ack3> open_ack_full(ByteView pkt, const Spa3& spa) {
    if (pkt.size() != ACK3_LEN || !has_header(pkt, ACK3_MAGIC)) return std::nullopt;
    const ByteView header = pkt.first(EPHEMERAL_HEADER);
    // The ephemeral key must be the knock's own, which is checked before any decryption.
    if (!std::ranges::equal(header.subspan(MAGIC_SIZE + 1), spa.e_pub)) return std::nullopt;
    auto body = open(spa.key, NONCE1, pkt.subspan(EPHEMERAL_HEADER), header);
    if (!body) return std::nullopt;
    const ByteView b = *body;
    // The echoed nonce must match the knock and the ok byte must be 0 or 1. The window is read
    // from bytes 17..20.
    if (!std::ranges::equal(b.subspan(1, NONCE_SIZE), spa.nonce) || b[0] > 1) return std::nullopt;
    return Ack3{b[0] == 1, get_be32(b.data() + 17)};
}

// Same checks as `open_ack_full`; only the window is dropped.
std::optional<bool> open_ack(ByteView pkt, const Spa3& spa) {
    auto ack = open_ack_full(pkt, spa);
    if (!ack) return std::nullopt;
    return ack->ok;
}

}  // namespace tavro::v3
