// Wire constants of protocol version 3: magics, sizes and the two fixed AEAD
// nonces used when one key protects a request and its reply.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavro::v3 {

inline constexpr std::uint8_t VERSION = 3;
inline constexpr std::size_t TAG = 16;
inline constexpr std::size_t MAGIC_SIZE = 4;
// Magic, version byte and the sender's ephemeral X25519 key.
inline constexpr std::size_t EPHEMERAL_HEADER = MAGIC_SIZE + 1 + 32;

inline constexpr std::string_view SPA3_MAGIC = "TVK3";
inline constexpr std::string_view ACK3_MAGIC = "TVA3";
inline constexpr std::string_view HELLO3_MAGIC = "TVH3";
inline constexpr std::string_view SHELLO3_MAGIC = "TVR3";

inline constexpr std::size_t SPA_BODY = 121;
inline constexpr std::size_t SPA3_LEN = EPHEMERAL_HEADER + SPA_BODY + TAG;  // 174
inline constexpr std::size_t ACK_BODY = 21;
inline constexpr std::size_t ACK3_LEN = EPHEMERAL_HEADER + ACK_BODY + TAG;  // 74

inline constexpr std::size_t MLKEM_EK_SIZE = 1184;
inline constexpr std::size_t MLKEM_CT_SIZE = 1088;
inline constexpr std::size_t HELLO_HEADER = EPHEMERAL_HEADER + MLKEM_EK_SIZE;  // 1221
// Fixed part of the hello body: client_pub, ts, nonce, target length.
inline constexpr std::size_t HELLO_BODY_FIXED = 32 + 8 + 16 + 2;
inline constexpr std::size_t MIN_HELLO3_LEN = HELLO_HEADER + HELLO_BODY_FIXED + 1 + 64 + TAG;  // 1360
inline constexpr std::size_t SHELLO3_HEADER = EPHEMERAL_HEADER + MLKEM_CT_SIZE;                // 1125
inline constexpr std::size_t SHELLO3_LEN = SHELLO3_HEADER + 64 + TAG;                          // 1205

// The first message under a key uses NONCE0, the reply under the same key NONCE1.
inline constexpr std::array<std::uint8_t, 12> NONCE0 = {};
inline constexpr std::array<std::uint8_t, 12> NONCE1 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

}  // namespace tavro::v3
