// Length-prefixed handshake messages and sealed frames over a stream socket.
#include "protocol/net/framing.h"

#include <array>

#include "protocol/errors.h"

namespace tavro::net {

namespace {

constexpr std::size_t HANDSHAKE_PREFIX = 2;
constexpr std::size_t FRAME_PREFIX = 4;
static_assert(MAX_HANDSHAKE_SIZE <= 0xFFFF, "a handshake length must fit its 2-byte prefix");
static_assert(MAX_FRAME_CIPHERTEXT <= 0xFFFFFFFF, "a frame length must fit its 4-byte prefix");

// Writes v big-endian over the first four bytes, which send_frame leaves as a placeholder; buf
// must already hold at least four bytes.
void patch_be32(Bytes& buf, std::uint32_t v) {
    buf[0] = static_cast<std::uint8_t>(v >> 24);
    buf[1] = static_cast<std::uint8_t>(v >> 16);
    buf[2] = static_cast<std::uint8_t>(v >> 8);
    buf[3] = static_cast<std::uint8_t>(v);
}

}  // namespace

// recv may return fewer bytes than asked, so this loops; a zero return means the peer closed
// before all n bytes arrived.
void recv_exact_into(platform::Socket& sock, std::uint8_t* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const std::size_t chunk = sock.recv(out + got, n - got);
        if (chunk == 0) throw ConnectionError("conexão fechada pelo peer");
        got += chunk;
    }
}

Bytes recv_exact(platform::Socket& sock, std::int64_t n) {
    // Checked before the cast, which would otherwise turn a negative count into a huge size.
    if (n < 0) throw ValueError("tamanho negativo");
    Bytes out(static_cast<std::size_t>(n));
    recv_exact_into(sock, out.data(), out.size());
    return out;
}

void send_prefixed(platform::Socket& sock, ByteView data) {
    // The limit also keeps the cast to 16 bits from truncating the length.
    if (data.size() > MAX_HANDSHAKE_SIZE) throw ProtocolError("handshake grande demais");
    Bytes buf;
    buf.reserve(HANDSHAKE_PREFIX + data.size());
    put_be16(buf, static_cast<std::uint16_t>(data.size()));
    append(buf, data);
    sock.send_all(buf);
}

Bytes recv_prefixed(platform::Socket& sock) {
    std::array<std::uint8_t, HANDSHAKE_PREFIX> prefix{};
    recv_exact_into(sock, prefix.data(), prefix.size());
    const std::size_t n = get_be16(prefix.data());
    // Both bounds are checked from the prefix alone, before any payload buffer is allocated.
    if (n == 0 || n > MAX_HANDSHAKE_SIZE) throw ProtocolError("tamanho de handshake inválido");
    return recv_exact(sock, static_cast<std::int64_t>(n));
}

void send_frame(platform::Socket& sock, crypto::SecureChannel& chan, ByteView data, Bytes& scratch) {
    if (data.size() > MAX_FRAME_PLAINTEXT) throw ProtocolError("frame grande demais");
    scratch.clear();
    // The whole frame is reserved up front and four placeholder bytes go first, so the ciphertext
    // is appended after them and the length patched in afterwards, letting prefix and ciphertext
    // leave in one send_all.
    scratch.reserve(FRAME_PREFIX + data.size() + AEAD_TAG_SIZE);
    scratch.resize(FRAME_PREFIX);
    chan.seal_append(data, scratch);
    // The length counts only the bytes after the prefix.
    patch_be32(scratch, static_cast<std::uint32_t>(scratch.size() - FRAME_PREFIX));
    sock.send_all(scratch);
}

void send_frame(platform::Socket& sock, crypto::SecureChannel& chan, ByteView data) {
    Bytes scratch;
    send_frame(sock, chan, data, scratch);
}

Bytes recv_frame(platform::Socket& sock, crypto::SecureChannel& chan, Bytes& scratch) {
    std::array<std::uint8_t, FRAME_PREFIX> prefix{};
    recv_exact_into(sock, prefix.data(), prefix.size());
    const std::size_t sealed = get_be32(prefix.data());
    // A length below the tag size cannot hold a tag, and the upper bound caps the allocation at
    // MAX_FRAME_CIPHERTEXT.
    if (sealed < AEAD_TAG_SIZE || sealed > MAX_FRAME_CIPHERTEXT)
        throw ProtocolError("tamanho de frame inválido");
    scratch.resize(sealed);
    recv_exact_into(sock, scratch.data(), sealed);
    return chan.open(scratch);
}

Bytes recv_frame(platform::Socket& sock, crypto::SecureChannel& chan) {
    // Allocates a fresh scratch buffer on every call.
    Bytes scratch;
    return recv_frame(sock, chan, scratch);
}

}  // namespace tavro::net
