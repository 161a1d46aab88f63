// Owner-only permission changes, which may fail harmlessly (file systems
// without permission bits) and therefore never raise.
#pragma once

#include <filesystem>
#include <functional>

namespace tavro::storage {

// Runs `change` and swallows any operating-system error it raises.
void suppress_permission_errors(const std::function<void()>& change);

// Sets owner read/write (0600) on `path`, ignoring failure.
void restrict_to_owner(const std::filesystem::path& path);

}  // namespace tavro::storage
