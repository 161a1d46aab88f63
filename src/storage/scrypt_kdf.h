// scrypt (RFC 7914) with the parameter bounds key documents are held to.
#pragma once

#include <cstdint>
#include <string_view>

#include "protocol/bytes.h"

namespace tavro::storage {

inline constexpr std::int64_t SCRYPT_N = 32768;
inline constexpr std::int64_t SCRYPT_R = 8;
inline constexpr std::int64_t SCRYPT_P = 1;
inline constexpr std::size_t SCRYPT_KEY_SIZE = 32;

// True when 16384 <= n <= 1048576, 1 <= r <= 32 and 1 <= p <= 16.
bool scrypt_params_in_bounds(std::int64_t n, std::int64_t r, std::int64_t p);

// 32-byte key from the passphrase's UTF-8 bytes. Bounds are checked before
// any work ("parâmetros scrypt fora da faixa aceita", KeyStoreError); an n that
// is not a power of two is refused as "arquivo de chave corrompido".
SecretBytes scrypt(std::string_view passphrase, ByteView salt, std::int64_t n, std::int64_t r,
                   std::int64_t p);

}  // namespace tavro::storage
