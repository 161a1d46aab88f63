// Whole-file writes that readers see as either the old or the new content.
#pragma once

#include <filesystem>
#include <string_view>

namespace tavro::storage {

// Writes `text` to `path` through a temporary file in the same folder, flushed
// to stable storage and renamed over the target in one step; the folder is
// created when missing. `private_file` makes the file owner-only. Throws
// OsError on failure, leaving the old content (and no temporary file) behind.
void atomic_write(const std::filesystem::path& path, std::string_view text, bool private_file = false);

}  // namespace tavro::storage
