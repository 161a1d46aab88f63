// Building and checking HELLO3 and SHELLO3, and deriving the session key.
#include "protocol/v3/handshake.h"

#include <string>

#include "protocol/constants.h"
#include "protocol/crypto/identity.h"
#include "protocol/crypto/primitives.h"
#include "protocol/errors.h"
#include "protocol/mlkem/kem.h"
#include "protocol/v3/constants.h"
#include "protocol/v3/curve.h"
#include "protocol/v3/primitives.h"

namespace tavro::v3 {

namespace {

// The labels built with an explicit length include a trailing NUL byte in the hashed or signed
// data, which ends the label before the fields that follow; HELLO_KEY_INFO has no NUL.
constexpr std::string_view HELLO_SIG_LABEL{"tavrovpn-v3-hello-sig\0", 22};
constexpr std::string_view HELLO_SALT_LABEL{"tavrovpn-v3-hello\0", 18};
constexpr std::string_view HELLO_KEY_INFO = "tavrovpn-v3-hello-key";
constexpr std::string_view SERVER_SIG_LABEL{"tavrovpn-v3-server-hello-sig\0", 29};
constexpr std::string_view SESSION_INFO_LABEL{"tavrovpn-v3-session\0", 20};

// The salt hashes the label together with the whole header, so the key depends on the ephemeral
// X25519 key and the ML-KEM encapsulation key. Any change to either gives a different key, and the
// header is also the AEAD associated data.
SecretBytes hello_key(ByteView shared, ByteView header) {
    return kdf(shared, crypto::sha256(concat(as_bytes(HELLO_SALT_LABEL), header)), as_bytes(HELLO_KEY_INFO));
}

// The signature covers the header by its hash, the body fields in wire order and the gateway's
// identity, so it cannot verify for a hello aimed at another gateway.
Bytes hello_signature_input(ByteView header, ByteView client_pub, std::uint64_t ts, ByteView nonce,
                            ByteView target, ByteView server_pub) {
    Bytes input = concat(as_bytes(HELLO_SIG_LABEL), crypto::sha256(header), client_pub);
    put_be64(input, ts);
    append(input, nonce);
    put_be16(input, static_cast<std::uint16_t>(target.size()));
    append(input, target);
    append(input, server_pub);
    return input;
}

Bytes server_signature_input(ByteView hello, ByteView server_header, ByteView client_pub) {
    return concat(as_bytes(SERVER_SIG_LABEL), crypto::sha256(concat(hello, server_header)), client_pub);
}

// The X25519 secret comes first and the ML-KEM secret second. Both sides must pass the same hello
// bytes (the client `hs.hello`, the gateway `h.raw`) and the same server header, or the keys
// differ.
SecretBytes session_key(ByteView x25519_shared, ByteView kem_shared, ByteView hello, ByteView server_header,
                        ByteView client_pub, ByteView server_pub) {
    const SecretBytes ikm(concat(x25519_shared, kem_shared));
    return kdf(ikm, crypto::sha256(concat(hello, server_header)),
               concat(as_bytes(SESSION_INFO_LABEL), client_pub, server_pub));
}

}  // namespace

ClientHandshake build_hello(ByteView client_priv, ByteView client_pub, ByteView server_pub,
                            std::string_view target, const crypto::BuildEnv& env) {
    // The length counts UTF-8 bytes, not characters; an empty target is refused.
    if (target.empty() || target.size() > MAX_TARGET_BYTES) {
        throw V3Error("target deve ter entre 1 e " + std::to_string(MAX_TARGET_BYTES) + " bytes");
    }
    require_len("chave privada Ed25519", client_priv, IDENTITY_KEY_SIZE);
    require_len("client_pub", client_pub, IDENTITY_KEY_SIZE);
    // The gateway key is converted before any randomness is drawn, so a bad key throws without
    // producing ephemeral keys.
    const Bytes static_pub = ed25519_pub_to_x25519(server_pub);

    auto ephemeral = crypto::x25519_generate(env.random);
    auto kem_pair = kem::generate(env.random);
    Bytes header = to_bytes(HELLO3_MAGIC);
    header.push_back(VERSION);
    append(header, ephemeral.pub);
    append(header, kem_pair.ek);
    // The header has to be complete here because the hello key is derived from it.
    SecretBytes key = hello_key(dh(ephemeral.priv, static_pub), header);

    const auto ts = static_cast<std::uint64_t>(env.now());
    Bytes nonce(NONCE_SIZE);
    env.random(nonce);
    const ByteView target_bytes = as_bytes(target);
    const Bytes sig = crypto::ed_sign(
        client_priv, hello_signature_input(header, client_pub, ts, nonce, target_bytes, server_pub));

    // Body layout: client_pub 0..31, ts 32..39, nonce 40..55, target length 56..57, target, then
    // the 64-byte signature. A 1-byte target gives a 123-byte body and a hello of 1221 + 123 + 16
    // = 1360 bytes, which is MIN_HELLO3_LEN.
    Bytes body(client_pub.begin(), client_pub.end());
    put_be64(body, ts);
    append(body, nonce);
    put_be16(body, static_cast<std::uint16_t>(target_bytes.size()));
    append(body, target_bytes);
    append(body, sig);

    ClientHandshake hs;
    // The hello is the first message under hello_key, so it uses NONCE0; the gateway's reply
    // reuses the key with NONCE1.
    hs.hello = concat(header, seal(key, NONCE0, body, header));
    // These secrets stay in the handshake state until `finish_client` reads the reply.
    hs.e = std::move(ephemeral.priv);
    hs.kem = std::move(kem_pair.dk);
    hs.hello_key = std::move(key);
    hs.client_pub.assign(client_pub.begin(), client_pub.end());
    hs.server_pub.assign(server_pub.begin(), server_pub.end());
    return hs;
}

std::optional<Hello3> open_hello(ByteView buf, ByteView server_static) {
    // Only a lower bound is checked here; the exact size follows from the target length in the
    // decrypted body.
    if (buf.size() < MIN_HELLO3_LEN || !has_header(buf, HELLO3_MAGIC)) return std::nullopt;
    const ByteView header = buf.first(HELLO_HEADER);
    const ByteView e_pub = header.subspan(MAGIC_SIZE + 1, 32);
    try {
        SecretBytes key = hello_key(dh(server_static, e_pub), header);
        auto body = open(key, NONCE0, buf.subspan(HELLO_HEADER), header);
        // The fixed fields, at least one target byte and the signature must be present before
        // offset 56 is read.
        if (!body || body->size() < HELLO_BODY_FIXED + 1 + 64) return std::nullopt;
        const ByteView b = *body;
        const std::size_t t = get_be16(b.data() + 56);
        // The length field must account for every byte of the body, so trailing bytes are refused.
        if (t < 1 || t > MAX_TARGET_BYTES || b.size() != HELLO_BODY_FIXED + t + 64) return std::nullopt;
        Hello3 h;
        h.client_pub.assign(b.begin(), b.begin() + 32);
        h.ts = get_be64(b.data() + 32);
        h.nonce.assign(b.begin() + 40, b.begin() + 56);
        h.target.assign(b.begin() + HELLO_BODY_FIXED,
                        b.begin() + static_cast<std::ptrdiff_t>(HELLO_BODY_FIXED + t));
        h.sig.assign(b.end() - 64, b.end());
        h.e_pub.assign(e_pub.begin(), e_pub.end());
        const ByteView ek = header.subspan(EPHEMERAL_HEADER);
        h.kem_ek.assign(ek.begin(), ek.end());
        h.hello_key = std::move(key);
        h.raw.assign(buf.begin(), buf.end());
        return h;
    } catch (const ValueError&) {
        return std::nullopt;  // a low-order ephemeral key, or an unusable static key
    }
}

bool verify_hello(const Hello3& h, ByteView server_pub) {
    // These checks keep `first(HELLO_HEADER)` in range for a Hello3 that did not come from
    // `open_hello`.
    if (h.raw.size() < HELLO_HEADER || server_pub.size() != IDENTITY_KEY_SIZE ||
        h.target.size() > MAX_TARGET_BYTES) {
        return false;
    }
    const ByteView header = ByteView(h.raw).first(HELLO_HEADER);
    return crypto::ed_verify(
        h.client_pub, h.sig,
        hello_signature_input(header, h.client_pub, h.ts, h.nonce, h.target, server_pub));
}

ServerHello build_server_hello(const Hello3& h, ByteView server_priv, ByteView server_pub,
                               const crypto::BuildEnv& env) {
    require_len("chave privada Ed25519", server_priv, IDENTITY_KEY_SIZE);
    require_len("server_pub", server_pub, IDENTITY_KEY_SIZE);
    auto ephemeral = crypto::x25519_generate(env.random);
    auto encapsulation = kem::encapsulate(h.kem_ek, env.random);
    if (!encapsulation) throw V3Error("chave ML-KEM do cliente inválida");

    Bytes header = to_bytes(SHELLO3_MAGIC);
    header.push_back(VERSION);
    append(header, ephemeral.pub);
    append(header, encapsulation->ciphertext);
    // The signature covers `h.raw` exactly as received, plus the new header, so the client can
    // check that the gateway saw its hello unchanged.
    const Bytes sig = crypto::ed_sign(server_priv, server_signature_input(h.raw, header, h.client_pub));

    ServerHello reply;
    reply.session_key = session_key(dh(ephemeral.priv, h.e_pub), encapsulation->shared, h.raw, header,
                                    h.client_pub, server_pub);
    // Sealed under the hello key with NONCE1, so only a holder of that key can read the signature.
    // The header is the associated data, which binds the ephemeral key and the ML-KEM ciphertext.
    reply.packet = concat(header, seal(h.hello_key, NONCE1, sig, header));
    return reply;
}

std::optional<SecretBytes> finish_client(const ClientHandshake& hs, ByteView sh) {
    if (sh.size() != SHELLO3_LEN || !has_header(sh, SHELLO3_MAGIC)) return std::nullopt;
    const ByteView header = sh.first(SHELLO3_HEADER);
    const ByteView e_srv = header.subspan(MAGIC_SIZE + 1, 32);
    const ByteView kem_ct = header.subspan(EPHEMERAL_HEADER);
    // The signature is decrypted and verified before any decapsulation or DH work, so an
    // unauthenticated reply never reaches the key derivation.
    auto sig = open(hs.hello_key, NONCE1, sh.subspan(SHELLO3_HEADER), header);
    if (!sig ||
        !crypto::ed_verify(hs.server_pub, *sig, server_signature_input(hs.hello, header, hs.client_pub))) {
        return std::nullopt;
    }
    // `dh` throws ValueError for a low-order gateway ephemeral key; that is reported as no value.
    try {
        auto kem_shared = kem::decapsulate(hs.kem, kem_ct);
        if (!kem_shared) return std::nullopt;
        return session_key(dh(hs.e, e_srv), *kem_shared, hs.hello, header, hs.client_pub, hs.server_pub);
    } catch (const ValueError&) {
        return std::nullopt;
    }
}

}  // namespace tavro::v3
