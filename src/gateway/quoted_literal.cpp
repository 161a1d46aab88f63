// Quoting and UTF-8 checking of names from configuration and the network.
#include "gateway/quoted_literal.h"

#include <cstdint>
#include <cstdio>
#include <optional>

namespace tavro::gateway {
namespace {

struct Decoded {
    char32_t code;
    std::size_t length;
};

// Decodes one strict UTF-8 sequence at `pos`; no value for a bad sequence.
std::optional<Decoded> decode_at(std::string_view text, std::size_t pos) {
    // Bytes are read relative to pos. Continuation bytes are read only after the length check
    // below.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[pos + i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return Decoded{lead, 1};
    std::size_t length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    // A lead of 110xxxxx means 2 bytes, 1110xxxx means 3 and 11110xxx means 4. Continuation bytes
    // and leads of 0xF8 and above are refused.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (pos + length > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // minimum refuses overlong forms: C0 80 decodes to 0, which is below 0x80. F4 90 80 80 decodes
    // to 0x110000 and is refused too, as are surrogate codes.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    return Decoded{code, length};
}

bool is_invisible(char32_t c) {
    // Covers C0 controls, DEL, the C1 range up to no-break space, soft hyphen, zero-width and
    // direction marks, line and paragraph separators, U+2060 to U+206F, the byte-order mark and
    // U+FFF9 to U+FFFB.
    return c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
           (c >= 0xFFF9 && c <= 0xFFFB);
}

std::string escape(char32_t c) {
    char buf[12];
    if (c < 0x100) {
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
    } else {
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
    }
    return buf;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        auto decoded = decode_at(text, pos);
        if (!decoded) return false;
        pos += decoded->length;
    }
    return true;
}

std::string quoted_literal(std::string_view text) {
    std::string out = "'";
    for (std::size_t pos = 0; pos < text.size();) {
        auto decoded = decode_at(text, pos);
        if (!decoded) {
            // Only the offending byte is escaped and scanning resumes at the next one, so "a\xffb"
            // gives 'a\xffb' and the text after a bad byte survives.
            out += escape(static_cast<std::uint8_t>(text[pos]));
            ++pos;
            continue;
        }
        const char32_t c = decoded->code;
        if (c == '\\' || c == '\'') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (is_invisible(c)) {
            out += escape(c);
        } else {
            // A visible character is copied as its original bytes, not re-encoded.
            out.append(text.substr(pos, decoded->length));
        }
        pos += decoded->length;
    }
    out += "'";
    return out;
}

}  // namespace tavro::gateway
