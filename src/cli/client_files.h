// Reading the files a user hands to tavrovpn-cli and writing the ones it
// produces for them (identity backups, exported profiles).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavro::cli {

// Larger inputs are refused instead of read: backups and profile files are small.
inline constexpr std::size_t MAX_INPUT_FILE_BYTES = 4 * 1024 * 1024;

// The whole file; ValueError naming the path when it is missing, unreadable or too large.
std::string read_input_file(const std::filesystem::path& path);

// ValueError when something already exists at `path`.
void refuse_existing(const std::filesystem::path& path);

// Writes `text` atomically. An existing file is kept (ValueError) unless
// `overwrite`: a backup written over by mistake cannot be recovered.
void write_output_file(const std::filesystem::path& path, std::string_view text, bool overwrite,
                       bool private_file);

}  // namespace tavro::cli
