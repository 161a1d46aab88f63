// Environment variables on POSIX, where values are already bytes.
#include <cstdlib>

#include "platform/environment.h"

namespace tavro::platform {

std::optional<std::string> non_empty_env(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

}  // namespace tavro::platform
