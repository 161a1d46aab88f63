// Environment variables as UTF-8 text on every platform (Windows keeps them
// as UTF-16, which the narrow getenv would squeeze through the ANSI code page).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro::platform {

// The variable's value as UTF-8, or no value when it is unset or empty.
std::optional<std::string> non_empty_env(std::string_view name);

}  // namespace tavro::platform
