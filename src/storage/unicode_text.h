// Small text rules applied to user-entered names: Unicode whitespace, and
// lengths counted in characters (code points) rather than bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavro::storage {

// Removes leading and trailing whitespace (ASCII and Unicode spaces).
std::string_view strip_unicode_space(std::string_view text);

// True when any character of `text` is whitespace.
bool contains_unicode_space(std::string_view text);

// The first `count` characters of UTF-8 `text` (all of it when shorter).
std::string utf8_prefix(std::string_view text, std::size_t count);

}  // namespace tavro::storage
