// Small text helpers shared by the storage readers: whitespace trimming,
// UTF-8 checks and showing a path in a message.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavro::storage {

// ASCII whitespace, including the separator controls 0x1c-0x1f.
bool is_space(char c);

std::string_view strip(std::string_view text);

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Number of characters (code points) in well-formed UTF-8.
std::size_t utf8_length(std::string_view text);

// The path as UTF-8 text, for messages.
std::string path_text(const std::filesystem::path& path);

}  // namespace tavro::storage
