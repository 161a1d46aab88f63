// Whitespace and character counting over UTF-8 text.
#include "storage/unicode_text.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tavro::storage {
namespace {

// Every code point the usual Unicode "is whitespace" test accepts.
constexpr std::array<char32_t, 29> SPACES = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,
                                             0x1F,   0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002,
                                             0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                                             0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

// A continuation byte has the bit pattern 10xxxxxx.
bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Length in bytes of the character starting at `pos` (1 for stray bytes).
std::size_t char_size(std::string_view text, std::size_t pos) {
    // The size comes from the lead byte alone; a continuation byte used as a lead keeps size 1.
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t size = 1;
    if (lead >= 0xF0) {
        size = 4;
    } else if (lead >= 0xE0) {
        size = 3;
    } else if (lead >= 0xC0) {
        size = 2;
    }
    // Only continuation bytes actually present are counted, so a truncated sequence gets a shorter
    // size and the scan never reads past the end. For E2 80 'x', the size is 2.
    std::size_t available = 1;
    while (available < size && pos + available < text.size() &&
           is_continuation(static_cast<unsigned char>(text[pos + available]))) {
        ++available;
    }
    return available;
}

// The mask 0x7F >> size keeps 5, 4 or 3 payload bits for sizes 2, 3 and 4. The value is compared
// only against SPACES.
char32_t decode_at(std::string_view text, std::size_t pos, std::size_t size) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (size == 1) return lead;
    char32_t value = lead & (0x7F >> size);
    for (std::size_t i = 1; i < size; ++i)
        value = (value << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    return value;
}

// Linear search over the 29 entries.
bool is_unicode_space(char32_t c) {
    return std::find(SPACES.begin(), SPACES.end(), c) != SPACES.end();
}

}  // namespace

// The first loop moves past leading spaces. The second records in `end` the position after the
// last non-space character, so trailing spaces are left out; text made only of spaces gives begin
// == end, which is empty.
std::string_view strip_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t size = char_size(text, begin);
        if (!is_unicode_space(decode_at(text, begin, size))) break;
        begin += size;
    }
    std::size_t end = begin;
    // For " ab" followed by U+00A0, begin is 1 and end stops after 'b' at 3, giving "ab".
    for (std::size_t pos = begin; pos < text.size();) {
        const std::size_t size = char_size(text, pos);
        pos += size;
        if (!is_unicode_space(decode_at(text, pos - size, size))) end = pos;
    }
    return text.substr(begin, end - begin);
}

bool contains_unicode_space(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t size = char_size(text, pos);
        if (is_unicode_space(decode_at(text, pos, size))) return true;
        pos += size;
    }
    return false;
}

// Steps through characters with char_size: "ação" with count 2 gives "aç", three bytes; a count of
// 0 gives "".
std::string utf8_prefix(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) pos += char_size(text, pos);
    return std::string(text.substr(0, pos));
}

}  // namespace tavro::storage
