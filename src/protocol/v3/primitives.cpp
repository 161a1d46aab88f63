// X25519, HKDF and AEAD wrappers with the error behaviour v3 messages expect.
#include "protocol/v3/primitives.h"

#include <algorithm>
#include <string>

#include "protocol/crypto/primitives.h"
#include "protocol/errors.h"
#include "protocol/v3/constants.h"

namespace tavro::v3 {

// Only an exact size passes: a shorter or a longer value throws, and the message carries the
// caller's name so the faulty field can be told apart.
void require_len(std::string_view name, ByteView value, std::size_t expected) {
    if (value.size() != expected) {
        throw V3Error(std::string(name) + " deve ter " + std::to_string(expected) + " bytes");
    }
}

SecretBytes dh(ByteView priv, ByteView pub) {
    require_len("chave X25519", priv, 32);
    require_len("chave X25519", pub, 32);
    auto shared = crypto::x25519(priv, pub);
    // Checked without branching on secret bytes.
    std::uint8_t any_bit = 0;
    if (shared) {
        for (auto b : shared->bytes()) any_bit = static_cast<std::uint8_t>(any_bit | b);
    }
    // A refused agreement and an all-zero secret raise the same error, so callers cannot tell them
    // apart.
    if (!shared || any_bit == 0) throw V3Error("troca X25519 degenerada");
    return std::move(*shared);
}

SecretBytes kdf(ByteView ikm, ByteView salt, ByteView info) {
    // The output length is fixed at 32 bytes, whatever the sizes of ikm, salt and info.
    return SecretBytes(crypto::hkdf_sha256(ikm, salt, info, 32));
}

Bytes seal(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad) {
    return crypto::aead_seal(key, nonce, plaintext, aad);
}

std::optional<Bytes> open(ByteView key, ByteView nonce, ByteView ciphertext, ByteView aad) {
    // Wrong key or nonce sizes are answered with no value here, before aead_open is reached.
    if (key.size() != crypto::AEAD_KEY_SIZE || nonce.size() != crypto::AEAD_NONCE_SIZE) return std::nullopt;
    return crypto::aead_open(key, nonce, ciphertext, aad);
}

bool has_header(ByteView message, std::string_view magic) {
    // The strict "greater than" makes sure message[magic.size()] exists: with a 4-byte magic the
    // message needs at least 5 bytes, and byte 4 must equal VERSION.
    return message.size() > magic.size() && std::equal(magic.begin(), magic.end(), message.begin()) &&
           message[magic.size()] == VERSION;
}

}  // namespace tavro::v3
