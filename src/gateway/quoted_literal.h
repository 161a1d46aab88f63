// Names shown in events as quoted literals: single quotes around the text,
// with control and other invisible characters escaped, so a hostile target
// name can neither break a log line nor hide itself.
#pragma once

#include <string>
#include <string_view>

namespace tavro::gateway {

// 'text' with \\, \', \n, \r, \t and invisible characters escaped
// (\xhh below U+0100, \uhhhh above). Invalid UTF-8 bytes are shown as \xhh.
std::string quoted_literal(std::string_view text);

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace tavro::gateway
