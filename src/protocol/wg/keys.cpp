// WireGuard key generation and the strict key-text codec.
#include "protocol/wg/keys.h"

#include "protocol/base64.h"
#include "protocol/crypto/primitives.h"
#include "protocol/errors.h"

namespace tavro::wg {

SecretBytes generate_private_key(const crypto::RandomSource& random) {
    SecretBytes key{Bytes(KEY_SIZE)};
    random(key.bytes());
    return key;
}

std::string public_key(ByteView private_raw) {
    return encode_key(crypto::x25519_public(private_raw));
}

std::string encode_key(ByteView raw) {
    return base64::encode(raw);
}

Bytes decode_key(std::string_view text) {
    auto raw = base64::decode(text);
    if (!raw) throw ValueError("chave WireGuard inválida");
    return std::move(*raw);
}

bool is_valid_key(std::string_view key) noexcept {
    // The shape check comes first so that the decoder only ever sees 44 characters.
    if (key.size() != KEY_TEXT_SIZE || key.back() != '=') return false;
    for (const char c : key.substr(0, KEY_TEXT_SIZE - 1)) {
        const bool in_alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                 c == '+' || c == '/';
        if (!in_alphabet) return false;
    }
    try {
        const auto raw = base64::decode(key);
        return raw && raw->size() == KEY_SIZE;
    } catch (...) {  // only allocation can fail here
        return false;
    }
}

}  // namespace tavro::wg
