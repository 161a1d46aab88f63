// Where the running program's own executable file is.
#pragma once

#include <filesystem>
#include <optional>

namespace tavro::platform {

// Full path of the running executable; absent when the system will not say.
std::optional<std::filesystem::path> executable_path();

}  // namespace tavro::platform
