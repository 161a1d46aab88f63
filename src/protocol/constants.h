// Sizes and values shared by every protocol version.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavro {

inline constexpr std::size_t IDENTITY_KEY_SIZE = 32;
inline constexpr std::size_t X25519_KEY_SIZE = 32;
inline constexpr std::size_t SIGNATURE_SIZE = 64;
inline constexpr std::size_t NONCE_SIZE = 16;
inline constexpr std::size_t MAX_TARGET_BYTES = 255;
inline constexpr std::uint8_t SPA_ACTION_OPEN = 1;

}  // namespace tavro
