// Reading whole files, telling "absent" apart from "present but unreadable".
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavro::storage {

// True when something exists at `path` (or it cannot be examined, so that
// the following read reports the problem instead of it being taken as absent).
bool path_exists(const std::filesystem::path& path) noexcept;

// The file's bytes; no value when it cannot be opened or read.
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace tavro::storage
