// The running executable on Linux, as the kernel reports it in /proc.
#include <system_error>

#include "platform/executable.h"

namespace tavro::platform {

std::optional<std::filesystem::path> executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) return std::nullopt;
    return path;
}

}  // namespace tavro::platform
