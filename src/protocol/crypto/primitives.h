// Thin wrappers over OpenSSL 3.0 EVP for the classical primitives: hashes,
// HKDF, X25519 and ChaCha20-Poly1305. Argument sizes are checked here so that
// callers cannot hand OpenSSL a short key or nonce.
#pragma once

#include <array>
#include <optional>

#include "protocol/bytes.h"
#include "protocol/crypto/random.h"

namespace tavro::crypto {

inline constexpr std::size_t SHA256_SIZE = 32;
inline constexpr std::size_t SHA512_SIZE = 64;
inline constexpr std::size_t AEAD_KEY_SIZE = 32;
inline constexpr std::size_t AEAD_NONCE_SIZE = 12;
inline constexpr std::size_t AEAD_TAG_SIZE = 16;

Bytes sha256(ByteView data);
Bytes sha512(ByteView data);
Bytes hmac_sha256(ByteView key, ByteView data);
Bytes hmac_sha512(ByteView key, ByteView data);

// HKDF-SHA256 (RFC 5869). An empty salt means 32 zero bytes, as the RFC says.
Bytes hkdf_sha256(ByteView ikm, ByteView salt, ByteView info, std::size_t length);
Bytes hkdf_extract_sha256(ByteView salt, ByteView ikm);
Bytes hkdf_expand_sha256(ByteView prk, ByteView info, std::size_t length);

struct X25519KeyPair {
    SecretBytes priv;  // 32 bytes
    Bytes pub;         // 32 bytes
};

// A fresh X25519 pair whose private key comes from `random`.
X25519KeyPair x25519_generate(const RandomSource& random = system_random);

// The public key of a 32-byte private key (clamped by X25519 itself).
Bytes x25519_public(ByteView priv);

// X25519(priv, pub). No value when the sizes are wrong or OpenSSL refuses the
// peer key (OpenSSL rejects peer keys that give an all-zero secret).
std::optional<SecretBytes> x25519(ByteView priv, ByteView pub);

// ChaCha20-Poly1305 (RFC 8439). Key 32 bytes, nonce exactly 12 bytes; the
// 16-byte tag is appended to the ciphertext. Throws ValueError on bad sizes.
// The key schedule is set up once; sealing and opening each use their own
// cipher context, so one thread may seal while another opens, but two threads
// must not seal (or open) on the same instance at once.
class Aead {
public:
    explicit Aead(ByteView key);
    ~Aead();
    Aead(const Aead&) = delete;
    Aead& operator=(const Aead&) = delete;

    Bytes seal(ByteView nonce, ByteView plaintext, ByteView aad);
    // Appends ciphertext‖tag to `out`; lets framing code avoid a copy.
    void seal_append(ByteView nonce, ByteView plaintext, ByteView aad, Bytes& out);
    // No value when the tag does not verify.
    std::optional<Bytes> open(ByteView nonce, ByteView sealed, ByteView aad);

private:
    struct Contexts;
    Contexts* ctx_;
};

// One-shot forms.
Bytes aead_seal(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad);
std::optional<Bytes> aead_open(ByteView key, ByteView nonce, ByteView sealed, ByteView aad);

}  // namespace tavro::crypto
