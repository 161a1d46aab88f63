// Keeps a stored file that failed to load: before the program writes a new
// one over it, the old content is copied aside under a dated name.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>

namespace tavro::app {

// "{name}.rejected-YYYYmmdd-HHMMSS" beside `file`, in local time at `when`;
// "-2", "-3", ... is appended while that name is taken.
std::filesystem::path rejected_copy_path(const std::filesystem::path& file, std::time_t when);

// Copies `file` to rejected_copy_path(file, now) and returns the copy's path;
// none when `file` no longer exists. OsError when the copy cannot be made: the
// caller must then not overwrite `file`.
std::optional<std::filesystem::path> set_aside_rejected(const std::filesystem::path& file);

}  // namespace tavro::app
