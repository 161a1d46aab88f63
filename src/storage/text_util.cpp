// Small text helpers shared by the storage readers.
#include "storage/text_util.h"

#include <cstdint>

namespace tavro::storage {

// Works byte by byte, so the bytes of multibyte UTF-8 characters (0x80 and above) are never
// treated as whitespace.
bool is_space(char c) {
    switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
        case '\x1c':
        case '\x1d':
        case '\x1e':
        case '\x1f':
            return true;
        default:
            return false;
    }
}

// Text made only of spaces yields an empty view; the result points into the caller's buffer.
std::string_view strip(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        std::size_t extra = 0;
        std::uint32_t min = 0;
        std::uint32_t value = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xe0) == 0xc0) {
            extra = 1, min = 0x80, value = lead & 0x1fu;
        } else if ((lead & 0xf0) == 0xe0) {
            extra = 2, min = 0x800, value = lead & 0x0fu;
        } else if ((lead & 0xf8) == 0xf0) {
            extra = 3, min = 0x10000, value = lead & 0x07u;
        } else {
            return false;
        }
        // Fewer than `extra` bytes after the lead means a truncated sequence; a 0xC3 lead as the
        // last byte gives size − i = 1 ≤ 1.
        if (text.size() - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            value = (value << 6) | (next & 0x3fu);
        }
        // Rejects overlongs (C0 80 decodes to 0, below min 0x80), values past U+10FFFF and the
        // surrogate range.
        if (value < min || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return false;
        i += extra + 1;
    }
    return true;
}

// Counts the bytes that are not continuation bytes; on malformed input this counts lead and stray
// bytes, not real characters.
std::size_t utf8_length(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        if ((static_cast<std::uint8_t>(c) & 0xc0) != 0x80) ++count;
    }
    return count;
}

// In C++20 u8string() returns std::u8string, so its char8_t units are copied into a plain
// std::string.
std::string path_text(const std::filesystem::path& path) {
    const auto utf8 = path.u8string();
    return {utf8.begin(), utf8.end()};
}

}  // namespace tavro::storage
