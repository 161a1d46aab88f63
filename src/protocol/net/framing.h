// The two framings of a tunnel connection (a 2-byte length before each
// handshake message, a 4-byte length before each sealed frame) and the exact
// reads they need. Length limits are checked before any buffer is filled.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/socket.h"
#include "protocol/bytes.h"
#include "protocol/crypto/secure_channel.h"

namespace tavro::net {

inline constexpr std::size_t MAX_HANDSHAKE_SIZE = 4096;
inline constexpr std::size_t MAX_FRAME_PLAINTEXT = 1048576;
inline constexpr std::size_t AEAD_TAG_SIZE = 16;
inline constexpr std::size_t MAX_FRAME_CIPHERTEXT = MAX_FRAME_PLAINTEXT + AEAD_TAG_SIZE;
inline constexpr std::size_t RELAY_CHUNK = 65536;

// Socket teardown and keepalive belong with the framing's callers.
using platform::enable_keepalive;
using platform::hard_close;

// Exactly `n` bytes. ValueError "tamanho negativo" for n < 0; ConnectionError
// "conexão fechada pelo peer" when the peer closes first.
Bytes recv_exact(platform::Socket& sock, std::int64_t n);
// The same into caller memory.
void recv_exact_into(platform::Socket& sock, std::uint8_t* out, std::size_t n);

// One handshake message of 1 to 4096 bytes; ProtocolError otherwise.
void send_prefixed(platform::Socket& sock, ByteView data);
Bytes recv_prefixed(platform::Socket& sock);

// One sealed frame: length prefix and ciphertext go out in a single write.
// A payload over MAX_FRAME_PLAINTEXT is refused before sealing, so no counter
// value is spent. The overload with `scratch` reuses that buffer between calls.
void send_frame(platform::Socket& sock, crypto::SecureChannel& chan, ByteView data);
void send_frame(platform::Socket& sock, crypto::SecureChannel& chan, ByteView data, Bytes& scratch);

// One frame's payload; an empty payload is the peer's end of stream.
// AuthenticationError propagates when the frame does not verify.
Bytes recv_frame(platform::Socket& sock, crypto::SecureChannel& chan);
Bytes recv_frame(platform::Socket& sock, crypto::SecureChannel& chan, Bytes& scratch);

}  // namespace tavro::net
