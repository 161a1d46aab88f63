// Strict Base64 (RFC 4648) in the standard and the URL-safe alphabet, for
// WireGuard key texts and share links. Decoding refuses anything that is not
// the one canonical encoding of some bytes, so each byte string has exactly
// one accepted text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "protocol/bytes.h"

namespace tavro::base64 {

enum class Alphabet {
    standard,  // A-Z a-z 0-9 + /
    url_safe,  // A-Z a-z 0-9 - _
};

enum class Padding {
    required,  // the text length is a multiple of 4, "=" fills the last group
    optional,  // as required, or with the trailing "=" left out
};

std::string encode(ByteView data, Alphabet alphabet = Alphabet::standard, bool pad = true);

// No value for a character outside the alphabet, misplaced or missing "=",
// an impossible length, or unused low bits that are not zero.
std::optional<Bytes> decode(std::string_view text, Alphabet alphabet = Alphabet::standard,
                            Padding padding = Padding::required);

}  // namespace tavro::base64
