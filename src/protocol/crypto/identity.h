// Ed25519 identities: key pairs, signing and verification.
#pragma once

#include <string_view>

#include "protocol/bytes.h"
#include "protocol/crypto/random.h"

namespace tavro::crypto {

struct IdentityPair {
    SecretBytes priv;  // 32-byte RFC 8032 seed
    Bytes pub;         // 32-byte encoded point
};

// Throws ValueError "{name} deve ter {expected} bytes" unless `value` has exactly `expected` bytes.
void require_len(std::string_view name, ByteView value, std::size_t expected);

IdentityPair gen_identity(const RandomSource& random = system_random);

// Throws ValueError "chave privada Ed25519 deve ter 32 bytes" for a seed of another size.
Bytes public_from_private(ByteView priv);

// Pure Ed25519, deterministic; same size check as public_from_private.
Bytes ed_sign(ByteView priv, ByteView data);

// Never throws: wrong sizes, undecodable keys and bad signatures all give false.
bool ed_verify(ByteView pub, ByteView sig, ByteView data) noexcept;

}  // namespace tavro::crypto
