// The small building blocks every v3 message uses: X25519 agreement, HKDF key
// derivation and ChaCha20-Poly1305 under one of the two fixed nonces.
#pragma once

#include <optional>
#include <string_view>

#include "protocol/bytes.h"

namespace tavro::v3 {

// Throws V3Error "{name} deve ter {expected} bytes" unless `value` has exactly `expected` bytes.
void require_len(std::string_view name, ByteView value, std::size_t expected);

// X25519(priv, pub). A result OpenSSL refuses or that is all zero (a low-order
// peer key) is V3Error "troca X25519 degenerada".
SecretBytes dh(ByteView priv, ByteView pub);

// 32 bytes of HKDF-SHA256.
SecretBytes kdf(ByteView ikm, ByteView salt, ByteView info);

// ChaCha20-Poly1305 with the tag appended.
Bytes seal(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad);

// The plaintext, or no value when the tag does not verify or a size is wrong; never throws.
std::optional<Bytes> open(ByteView key, ByteView nonce, ByteView ciphertext, ByteView aad);

// The message starts with `magic` followed by the v3 version byte.
bool has_header(ByteView message, std::string_view magic);

}  // namespace tavro::v3
