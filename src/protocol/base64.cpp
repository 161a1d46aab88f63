// Table-driven strict Base64 codec.
#include "protocol/base64.h"

#include <array>

namespace tavro::base64 {

namespace {

// The two alphabets differ only in the last two characters. A character's index is its 6-bit
// value.
constexpr std::string_view STANDARD_CHARS =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view URL_SAFE_CHARS =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::uint8_t NOT_IN_ALPHABET = 0xff;

using DecodeTable = std::array<std::uint8_t, 256>;

// Every byte outside the alphabet maps to NOT_IN_ALPHABET, including '='. This makes an "=" inside
// the body fail decoding. Example: in the standard table, 'A' maps to 0 and '/' to 63.
constexpr DecodeTable make_table(std::string_view chars) {
    DecodeTable table{};
    table.fill(NOT_IN_ALPHABET);
    for (std::size_t i = 0; i < chars.size(); ++i)
        table[static_cast<unsigned char>(chars[i])] = static_cast<std::uint8_t>(i);
    return table;
}

constexpr DecodeTable STANDARD_TABLE = make_table(STANDARD_CHARS);
constexpr DecodeTable URL_SAFE_TABLE = make_table(URL_SAFE_CHARS);

std::string_view chars_of(Alphabet alphabet) {
    return alphabet == Alphabet::standard ? STANDARD_CHARS : URL_SAFE_CHARS;
}

const DecodeTable& table_of(Alphabet alphabet) {
    return alphabet == Alphabet::standard ? STANDARD_TABLE : URL_SAFE_TABLE;
}

}  // namespace

// Each 3 bytes become 4 characters. A 1-byte tail gives 2 characters plus "==", and a 2-byte tail
// gives 3 plus "=". Example: the single byte 0x4D gives 19 and 16, so "TQ==".
std::string encode(ByteView data, Alphabet alphabet, bool pad) {
    const std::string_view chars = chars_of(alphabet);
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const std::uint32_t group =
            (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(chars[(group >> shift) & 0x3f]);
    }
    const std::size_t rest = data.size() - i;
    if (rest == 0) return out;
    std::uint32_t group = std::uint32_t{data[i]} << 16;
    if (rest == 2) group |= std::uint32_t{data[i + 1]} << 8;
    out.push_back(chars[(group >> 18) & 0x3f]);
    out.push_back(chars[(group >> 12) & 0x3f]);
    if (rest == 2) out.push_back(chars[(group >> 6) & 0x3f]);
    if (pad) out.append(rest == 1 ? "==" : "=");
    return out;
}

// At most two '=' are split off. A body tail of 1 is impossible. Padded text must have a length
// that is a multiple of 4. The padding must exactly complete the group: tail 2 needs "==", tail 3
// needs "=". Example: "TQ==" passes, "TQ=" fails. Empty text decodes to no bytes.
std::optional<Bytes> decode(std::string_view text, Alphabet alphabet, Padding padding) {
    // Split off the padding first; only whole groups may carry it.
    std::size_t pad_count = 0;
    while (pad_count < 2 && pad_count < text.size() && text[text.size() - 1 - pad_count] == '=') ++pad_count;
    const std::string_view body = text.substr(0, text.size() - pad_count);
    const std::size_t tail = body.size() % 4;
    if (tail == 1) return std::nullopt;
    if (pad_count > 0 && text.size() % 4 != 0) return std::nullopt;
    if (pad_count == 0 && tail != 0 && padding == Padding::required) return std::nullopt;
    if (pad_count > 0 && pad_count != 4 - tail) return std::nullopt;

    const DecodeTable& table = table_of(alphabet);
    Bytes out;
    out.reserve(body.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int bit_count = 0;
    // Once a byte is emitted, only bit_count leftover bits are kept, so bits stays below 2^14.
    // Example: "TR" gives 0x4D with leftover 0001, which is rejected; "TQ" leaves 0000, which is
    // accepted.
    for (const char c : body) {
        const std::uint8_t value = table[static_cast<unsigned char>(c)];
        if (value == NOT_IN_ALPHABET) return std::nullopt;
        bits = (bits << 6) | value;
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> bit_count));
            bits &= (1u << bit_count) - 1;
        }
    }
    // Leftover bits of a partial group must be zero, or two texts would give the same bytes.
    if (bits != 0) return std::nullopt;
    return out;
}

}  // namespace tavro::base64
