// Building and checking the four v2 messages and deriving the v2 session key.
#include "protocol/v2/legacy.h"

#include <algorithm>
#include <string>

#include "protocol/crypto/identity.h"
#include "protocol/errors.h"

namespace tavro::v2 {

namespace {

// The explicit length of 23 keeps the trailing NUL, so the transcript hash input begins with the
// 22 label characters and a zero byte.
constexpr std::string_view TRANSCRIPT_LABEL{"tavrovpn-v2-transcript\0", 23};
constexpr std::string_view SESSION_INFO = "tavrovpn-tunnel-v2";
// As parse_client_hello reads it: header at 0-4, client identity key at 5-36, X25519 key at 37-68,
// timestamp at 69-76, nonce at 77-92 and target length at 93-94.
constexpr std::size_t HELLO_FIXED = 95;  // everything before the target

Bytes header(std::string_view magic) {
    Bytes out = to_bytes(magic);
    out.push_back(PROTOCOL_VERSION);
    return out;
}

bool has_header(ByteView message, std::string_view magic) {
    // Requiring the message to be longer than the magic keeps the version read at index
    // magic.size() inside the buffer.
    return message.size() > magic.size() && std::equal(magic.begin(), magic.end(), message.begin()) &&
           message[magic.size()] == PROTOCOL_VERSION;
}

bool is_spa_shape(ByteView pkt) {
    // Checks only length and header; the signature is left to the callers.
    return pkt.size() == SPA_LEN && has_header(pkt, SPA_MAGIC);
}

// Ed25519 over `signed_part` followed by `extra`, checked against the trailing 64 bytes of `message`.
bool trailing_signature_valid(ByteView key, ByteView message, ByteView extra = {}) {
    // Callers check the message length first, so it holds at least the signature. The verified
    // bytes are the body followed by extra, which is never sent, so the signature holds only when
    // both sides agree on those values.
    const std::size_t body_len = message.size() - SIGNATURE_SIZE;
    return crypto::ed_verify(key, message.subspan(body_len), concat(message.first(body_len), extra));
}

Bytes signed_message(ByteView priv, Bytes body, ByteView extra = {}) {
    const Bytes sig = crypto::ed_sign(priv, concat(body, extra));
    append(body, sig);
    return body;
}

Bytes fresh_nonce(const crypto::BuildEnv& env) {
    Bytes nonce(NONCE_SIZE);
    env.random(nonce);
    return nonce;
}

}  // namespace

Bytes build_spa(ByteView client_priv, ByteView client_pub, int action, const crypto::BuildEnv& env) {
    crypto::require_len("client_pub", client_pub, IDENTITY_KEY_SIZE);
    // Keeps the value within the single byte it is stored in.
    if (action < 0 || action > 255) throw ValueError("ação SPA inválida");
    // Layout matched by parse_spa: header, action at 5, client key at 6-37, big-endian timestamp
    // at 38-45, nonce at 46-61, then the signature.
    Bytes body = header(SPA_MAGIC);
    body.push_back(static_cast<std::uint8_t>(action));
    append(body, client_pub);
    put_be64(body, static_cast<std::uint64_t>(env.now()));
    append(body, fresh_nonce(env));
    return signed_message(client_priv, std::move(body));
}

std::optional<bool> verify_spa_ack(ByteView packet, ByteView server_pub, ByteView client_pub,
                                   ByteView request_nonce) {
    // Every malformed, mismatched or unverified ack yields nullopt; only a valid one yields its
    // status byte as true or false.
    if (packet.size() != SPA_ACK_LEN || !has_header(packet, SPA_ACK_MAGIC)) return std::nullopt;
    if (!std::ranges::equal(packet.subspan(6, NONCE_SIZE), request_nonce)) return std::nullopt;
    // The server signs with the client's identity key as extra, so an ack verifies only for the
    // client key passed here.
    if (client_pub.size() != IDENTITY_KEY_SIZE || !trailing_signature_valid(server_pub, packet, client_pub)) {
        return std::nullopt;
    }
    // Status bytes other than 0 or 1 are refused even under a valid signature.
    if (packet[5] > 1) return std::nullopt;
    return packet[5] == 1;
}

Bytes build_client_hello(ByteView client_priv, ByteView client_pub, ByteView client_x_pub,
                         std::string_view target, const crypto::BuildEnv& env) {
    crypto::require_len("client_pub", client_pub, IDENTITY_KEY_SIZE);
    crypto::require_len("client_x_pub", client_x_pub, X25519_KEY_SIZE);
    if (target.empty() || target.size() > MAX_TARGET_BYTES) {
        throw ValueError("target deve ter entre 1 e " + std::to_string(MAX_TARGET_BYTES) + " bytes");
    }
    Bytes body = header(HELLO_MAGIC);
    append(body, client_pub);
    append(body, client_x_pub);
    put_be64(body, static_cast<std::uint64_t>(env.now()));
    append(body, fresh_nonce(env));
    // The 16-bit target length sits at offset 93, just before the target bytes.
    put_be16(body, static_cast<std::uint16_t>(target.size()));
    append(body, as_bytes(target));
    return signed_message(client_priv, std::move(body));
}

std::optional<Bytes> verify_server_hello(ByteView buf, ByteView server_pub, ByteView client_x_pub,
                                         ByteView client_nonce, ByteView client_identity_pub) {
    if (buf.size() != SERVER_HELLO_LEN || !has_header(buf, SERVER_HELLO_MAGIC)) return std::nullopt;
    if (client_x_pub.size() != X25519_KEY_SIZE || client_nonce.size() != NONCE_SIZE ||
        client_identity_pub.size() != IDENTITY_KEY_SIZE) {
        return std::nullopt;
    }
    // The signature covers the client's ephemeral key, nonce and identity key, none of which the
    // server hello carries, so it verifies only against those exact values.
    if (!trailing_signature_valid(server_pub, buf, concat(client_x_pub, client_nonce, client_identity_pub))) {
        return std::nullopt;
    }
    // Bytes 5-36 hold the X25519 key that build_server_hello appended after the header.
    return Bytes(buf.begin() + 5, buf.begin() + 37);
}

std::optional<Bytes> peek_spa_identity(ByteView pkt) {
    // Returns the claimed key at bytes 6-37 without checking the signature.
    if (!is_spa_shape(pkt)) return std::nullopt;
    return Bytes(pkt.begin() + 6, pkt.begin() + 38);
}

std::optional<SpaPacket> parse_spa(ByteView pkt) {
    if (!is_spa_shape(pkt)) return std::nullopt;
    const ByteView client_pub = pkt.subspan(6, IDENTITY_KEY_SIZE);
    // The signature is checked against the key inside the packet itself, so it shows only that the
    // sender holds that key; timestamp and nonce are returned unchecked.
    if (!trailing_signature_valid(client_pub, pkt)) return std::nullopt;
    SpaPacket spa;
    spa.action = pkt[5];
    spa.client_pub.assign(client_pub.begin(), client_pub.end());
    spa.timestamp = get_be64(pkt.data() + 38);
    spa.nonce.assign(pkt.begin() + 46, pkt.begin() + 62);
    return spa;
}

Bytes build_spa_ack(ByteView server_priv, bool ok, ByteView client_pub, ByteView request_nonce) {
    crypto::require_len("client_pub", client_pub, IDENTITY_KEY_SIZE);
    crypto::require_len("request_nonce", request_nonce, NONCE_SIZE);
    Bytes body = header(SPA_ACK_MAGIC);
    body.push_back(ok ? 1 : 0);
    append(body, request_nonce);
    return signed_message(server_priv, std::move(body), client_pub);
}

std::optional<ClientHelloV2> parse_client_hello(ByteView buf) {
    if (buf.size() < MIN_CLIENT_HELLO_LEN || !has_header(buf, HELLO_MAGIC)) return std::nullopt;
    const std::size_t t = get_be16(buf.data() + 93);
    // The declared target length must match the total exactly: with t = 11 the message is 95 + 11
    // + SIGNATURE_SIZE bytes.
    if (t < 1 || t > MAX_TARGET_BYTES || buf.size() != HELLO_FIXED + t + SIGNATURE_SIZE) return std::nullopt;
    const ByteView client_pub = buf.subspan(5, IDENTITY_KEY_SIZE);
    if (!trailing_signature_valid(client_pub, buf)) return std::nullopt;
    ClientHelloV2 hello;
    hello.client_pub.assign(client_pub.begin(), client_pub.end());
    const ByteView x_pub = buf.subspan(37, X25519_KEY_SIZE);
    hello.client_x_pub.assign(x_pub.begin(), x_pub.end());
    hello.ts = get_be64(buf.data() + 69);
    hello.nonce.assign(buf.begin() + 77, buf.begin() + 93);
    const ByteView target = buf.subspan(HELLO_FIXED, t);
    hello.target.assign(target.begin(), target.end());
    return hello;
}

Bytes build_server_hello(ByteView server_priv, ByteView server_x_pub, ByteView client_x_pub,
                         ByteView client_nonce, ByteView client_identity_pub) {
    crypto::require_len("server_x_pub", server_x_pub, X25519_KEY_SIZE);
    crypto::require_len("client_x_pub", client_x_pub, X25519_KEY_SIZE);
    crypto::require_len("client_nonce", client_nonce, NONCE_SIZE);
    crypto::require_len("client_identity_pub", client_identity_pub, IDENTITY_KEY_SIZE);
    Bytes body = header(SERVER_HELLO_MAGIC);
    append(body, server_x_pub);
    // Only the header, the server's X25519 key and the signature go out; the client's values are
    // signed as extra, which verify_server_hello relies on.
    return signed_message(server_priv, std::move(body),
                          concat(client_x_pub, client_nonce, client_identity_pub));
}

crypto::X25519KeyPair gen_ephemeral(const crypto::RandomSource& random) {
    return crypto::x25519_generate(random);
}

SecretBytes derive_session_key(ByteView my_x_priv, ByteView peer_x_pub, ByteView client_nonce,
                               ByteView client_x_pub, ByteView server_x_pub, ByteView client_identity_pub,
                               ByteView server_identity_pub) {
    crypto::require_len("peer_x_pub", peer_x_pub, X25519_KEY_SIZE);
    crypto::require_len("client_nonce", client_nonce, NONCE_SIZE);
    crypto::require_len("client_x_pub", client_x_pub, X25519_KEY_SIZE);
    crypto::require_len("server_x_pub", server_x_pub, X25519_KEY_SIZE);
    crypto::require_len("client_identity_pub", client_identity_pub, IDENTITY_KEY_SIZE);
    crypto::require_len("server_identity_pub", server_identity_pub, IDENTITY_KEY_SIZE);
    auto shared = crypto::x25519(my_x_priv, peer_x_pub);
    // An empty result from x25519 is refused as a degenerate exchange.
    if (!shared) throw ValueError("troca X25519 degenerada");
    // Both sides must pass the same nonce and keys in this order, client values before server
    // values, or their hashes and keys differ.
    const Bytes transcript_hash =
        crypto::sha256(concat(as_bytes(TRANSCRIPT_LABEL), client_nonce, client_x_pub, server_x_pub,
                              client_identity_pub, server_identity_pub));
    // Derives 32 bytes by HKDF-SHA256 from the shared secret, the transcript hash and
    // SESSION_INFO.
    return SecretBytes(crypto::hkdf_sha256(*shared, transcript_hash, as_bytes(SESSION_INFO), 32));
}

}  // namespace tavro::v2
