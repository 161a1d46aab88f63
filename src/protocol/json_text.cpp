// Python-compatible JSON text: escaping, float repr, separators and indentation.
#include "protocol/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "protocol/errors.h"

namespace tavro::json_text {

namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Decodes one UTF-8 sequence at `pos` and moves past it. A malformed or
// overlong sequence, a surrogate or a value past U+10FFFF consumes one byte
// and gives U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
    // Bytes are read as unsigned, so the comparisons with 0x80 and the masks below behave the same
    // whether char is signed or not.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    // minimum is the smallest code point that needs this length; C0 80, for instance, decodes to
    // 0, which is below 0x80 and is rejected as overlong.
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        ++pos;
        return REPLACEMENT_CHARACTER;
    }
    // Only the lead byte is consumed, so a truncated tail such as E2 82 at the end gives two
    // U+FFFD: continuation bytes match none of the lead patterns.
    if (pos + length > text.size()) {
        ++pos;
        return REPLACEMENT_CHARACTER;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        // A non-continuation byte is left unconsumed and starts the next code point.
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return REPLACEMENT_CHARACTER;
        }
        // E2 82 AC: value starts at 2, then becomes 0x82, then 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    // This catches overlong forms, values past U+10FFFF (F4 90 80 80 gives 0x110000) and UTF-16
    // surrogates (ED A0 80 gives 0xD800).
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++pos;
        return REPLACEMENT_CHARACTER;
    }
    pos += length;
    return value;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void append_u_escape(std::string& out, char32_t unit) {
    static constexpr char HEX[] = "0123456789abcdef";
    out.append("\\u");
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(HEX[(unit >> shift) & 0xF]);
}

// The short escapes Python uses; zero when a character has none.
char short_escape(char32_t cp) {
    switch (cp) {
        case '"':
            return '"';
        case '\\':
            return '\\';
        case '\n':
            return 'n';
        case '\r':
            return 'r';
        case '\t':
            return 't';
        case '\b':
            return 'b';
        case '\f':
            return 'f';
        default:
            return 0;
    }
}

void write_string(std::string& out, std::string_view text, bool ensure_ascii) {
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t cp = next_code_point(text, pos);
        if (const char escape = short_escape(cp)) {
            out.push_back('\\');
            out.push_back(escape);
        } else if (cp < 0x20 || (ensure_ascii && cp >= 0x7F && cp < 0x10000)) {
            append_u_escape(out, cp);
        } else if (ensure_ascii && cp >= 0x10000) {
            const char32_t offset = cp - 0x10000;
            append_u_escape(out, 0xD800 + (offset >> 10));
            append_u_escape(out, 0xDC00 + (offset & 0x3FF));
        } else {
            // Without ensure_ascii, the text is re-encoded, so invalid input bytes come out as EF
            // BF BD.
            append_utf8(out, cp);
        }
    }
    out.push_back('"');
}

template <typename Integer>
void write_integer(std::string& out, Integer value) {
    // The longest 64-bit integer text is 20 characters (UINT64_MAX, or INT64_MIN with its sign),
    // so to_chars always fits and result.ptr marks the end.
    char buffer[24];
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value);
    out.append(buffer, result.ptr);
}

// Accumulates output in out_ through recursive write calls. style_ is a reference, so the
// JsonStyle must outlive the Writer, as it does inside dumps.
class Writer {
public:
    explicit Writer(const JsonStyle& style) : style_(style) {}

    // depth is the nesting level of value, 0 at the top; it sets the indentation and is checked
    // against MAX_DEPTH.
    void write(const nlohmann::ordered_json& value, std::size_t depth) {
        using Type = nlohmann::ordered_json::value_t;
        switch (value.type()) {
            case Type::null:
                out_.append("null");
                return;
            case Type::boolean:
                out_.append(value.get<bool>() ? "true" : "false");
                return;
            case Type::number_integer:
                // Signed and unsigned integers are kept apart, so values above INT64_MAX keep
                // their exact digits.
                write_integer(out_, value.get<std::int64_t>());
                return;
            case Type::number_unsigned:
                write_integer(out_, value.get<std::uint64_t>());
                return;
            case Type::number_float:
                write_float(value.get<double>());
                return;
            case Type::string:
                write_string(out_, value.get_ref<const std::string&>(), style_.ensure_ascii);
                return;
            case Type::array:
                write_array(value, depth);
                return;
            case Type::object:
                write_object(value, depth);
                return;
            case Type::binary:
            case Type::discarded:
                break;
        }
        throw ValueError("valor sem representação em JSON");
    }

    std::string take() { return std::move(out_); }

private:
    void write_float(double number) {
        // float_repr can spell nan and inf, but that text is not JSON, so such values are refused
        // here.
        if (!std::isfinite(number)) throw ValueError("número não finito não cabe em JSON");
        out_.append(float_repr(number));
    }

    void write_array(const nlohmann::ordered_json& array, std::size_t depth) {
        // Empty containers print as [] or {} even when indenting, without a depth check or a line
        // break.
        if (array.empty()) {
            out_.append("[]");
            return;
        }
        // The check covers only non-empty containers at depths 0 to MAX_DEPTH - 1, so 512 nested
        // levels pass and the 513th throws.
        enter(depth);
        out_.push_back('[');
        bool first = true;
        for (const auto& item : array) {
            separate(first, depth + 1);
            write(item, depth + 1);
        }
        // The closing bracket goes on its own line at the container's depth; [1,2] with indent 2
        // gives "[\n  1,\n  2\n]".
        new_line(depth);
        out_.push_back(']');
    }

    void write_object(const nlohmann::ordered_json& object, std::size_t depth) {
        if (object.empty()) {
            out_.append("{}");
            return;
        }
        enter(depth);
        out_.push_back('{');
        bool first = true;
        // ordered_json iterates in insertion order, so keys come out as they were added.
        for (const auto& [key, item] : object.items()) {
            separate(first, depth + 1);
            write_string(out_, key, style_.ensure_ascii);
            out_.append(style_.key_separator);
            write(item, depth + 1);
        }
        new_line(depth);
        out_.push_back('}');
    }

    static void enter(std::size_t depth) {
        if (depth >= MAX_DEPTH) throw ValueError("JSON aninhado demais");
    }

    // Before each member: the item separator (not before the first) and, when
    // indenting, a new line at the member's depth.
    void separate(bool& first, std::size_t depth) {
        // The indented styles use "," here, so no trailing space comes before the line break.
        if (!first) out_.append(style_.item_separator);
        first = false;
        new_line(depth);
    }

    void new_line(std::size_t depth) {
        if (!style_.indent) return;
        out_.push_back('\n');
        // An indent of 0 still starts new lines but adds no spaces.
        out_.append(depth * *style_.indent, ' ');
    }

    const JsonStyle& style_;
    std::string out_;
};

}  // namespace

std::string float_repr(double value) {
    // dumps never reaches these branches, because write_float throws for non-finite values first.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Shortest round-trip digits in scientific form, e.g. "-1.2345e+17".
    char buffer[40];
    const auto result =
        std::to_chars(std::begin(buffer), std::end(buffer), value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    // 1234.5 comes out of to_chars as "1.2345e+03": not negative, digits "12345", exponent 3, and
    // so point 4.
    const bool negative = scientific.front() == '-';
    const std::size_t e_pos = scientific.find('e');
    std::string digits;
    for (const char c : scientific.substr(negative ? 1 : 0, e_pos - (negative ? 1 : 0))) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = 0;
    const std::string_view exponent_text = scientific.substr(e_pos + 1);
    // from_chars does not accept a leading '+', so it is skipped.
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);

    // Python's repr switches to exponent form outside 1e-4 <= |x| < 1e16.
    const int point = exponent + 1;  // digits before the decimal point
    const auto n = static_cast<int>(digits.size());
    std::string out = negative ? "-" : "";
    if (point > -4 && point <= 16) {
        // 0.00012: digits "12", exponent -4, point -3, giving "0." + "000" + "12".
        if (point <= 0) {
            out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
        } else if (point < n) {
            out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
                   digits.substr(static_cast<std::size_t>(point));
        } else {
            // 1e15: digits "1", point 16, giving "1" and fifteen zeros, then ".0"; -0.0 (to_chars
            // "-0e+00", point 1) gives "-0.0".
            out += digits + std::string(static_cast<std::size_t>(point - n), '0') + ".0";
        }
        return out;
    }
    // Exponent form keeps one digit before the point, and the exponent has at least two digits:
    // 1e16 gives "1e+16" and 1.5e-05 gives "1.5e-05".
    out += digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    out += exponent < 0 ? "e-" : "e+";
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) out.push_back('0');
    out += std::to_string(magnitude);
    return out;
}

std::string dumps(const nlohmann::ordered_json& value, const JsonStyle& style) {
    // Each call uses a fresh Writer, with the top value at depth 0.
    Writer writer(style);
    writer.write(value, 0);
    return writer.take();
}

}  // namespace tavro::json_text
