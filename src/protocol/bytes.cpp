/*
 * Implements the out-of-line byte helpers: lower-case hex encoding, hex decoding that rejects odd
 * lengths and non-hex characters, memory wiping through OPENSSL_cleanse, and equality through
 * CRYPTO_memcmp after a length check.
 */
#include "protocol/bytes.h"

#include <openssl/crypto.h>

namespace tavro {

std::string to_hex(ByteView data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (auto b : data) {
        // The high nibble comes first, so the byte 0xa7 becomes 'a' then '7'.
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0f]);
    }
    return out;
}

namespace {
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<Bytes> from_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = hex_value(text[i]);
        int lo = hex_value(text[i + 1]);
        // One bad digit anywhere discards the whole result, including the bytes already decoded.
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>((hi << 4) | lo));
    }
    return out;
}

void secure_wipe(void* data, std::size_t size) {
    if (data != nullptr && size > 0) OPENSSL_cleanse(data, size);
}

bool equal_ct(ByteView a, ByteView b) {
    // The lengths are compared openly, and only the contents go through the constant-time compare.
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace tavro
