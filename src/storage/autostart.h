// Starting the desktop application at logon through the per-user Run value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro::storage {

inline constexpr std::string_view AUTOSTART_NAME = "TavroVPN";

// The command line registered for logon: the quoted executable path followed
// by "--minimized".
std::string autostart_command();

// True where logon start is available (Windows).
bool autostart_supported();

// Whether the Run value `name` exists; false where autostart is unsupported.
// Throws OsError when the Run key cannot be opened.
bool autostart_enabled(std::string_view name = AUTOSTART_NAME);

// Registers (`enabled`) or removes the Run value `name`. Without `command` the
// value is autostart_command(). Removing a missing value succeeds. Throws
// OsError where autostart is unsupported or the registry refuses.
void set_autostart(bool enabled, std::string_view name = AUTOSTART_NAME,
                   std::optional<std::string_view> command = std::nullopt);

}  // namespace tavro::storage
