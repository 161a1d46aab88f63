// WireGuard key texts: a 32-byte X25519 key in standard Base64 with padding,
// 44 characters, the form WireGuard's own tools print.
#pragma once

#include <string>
#include <string_view>

#include "protocol/bytes.h"
#include "protocol/crypto/random.h"

namespace tavro::wg {

inline constexpr std::size_t KEY_SIZE = 32;
inline constexpr std::size_t KEY_TEXT_SIZE = 44;

// 32 fresh random bytes usable as an X25519 private key.
SecretBytes generate_private_key(const crypto::RandomSource& random = crypto::system_random);

// The key text of the X25519 public key of a 32-byte private key.
// Throws ValueError for a private key of another size.
std::string public_key(ByteView private_raw);

std::string encode_key(ByteView raw);

// Throws ValueError "chave WireGuard inválida" for any character outside the
// standard alphabet, wrong padding or non-canonical trailing bits.
Bytes decode_key(std::string_view text);

// True exactly for 43 characters of [A-Za-z0-9+/] followed by "=" that decode to 32 bytes.
bool is_valid_key(std::string_view key) noexcept;

}  // namespace tavro::wg
