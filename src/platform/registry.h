// The few per-user registry values the desktop application uses: the logon
// Run value for autostart, the installer's language choice, and the user's
// interface language. Only Windows has them; elsewhere the queries answer
// "absent" and the changes fail with OsError.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavro::platform {

// True where the registry exists (Windows).
bool registry_available();

// Whether the current user's Run key holds a value called `name`. Throws
// OsError when the key cannot be opened.
bool run_value_exists(std::string_view name);

// Sets the Run value `name` to the string `command`, replacing any earlier one.
void set_run_value(std::string_view name, std::string_view command);

// Deletes the Run value `name`; a missing value is not an error.
void delete_run_value(std::string_view name);

// The string "Language" under the current user's "Software\TavroVPN" key, as
// the installer wrote it; absent on any failure.
std::optional<std::string> installer_language_value();

// The user's default interface language identifier (GetUserDefaultUILanguage);
// absent where there is none.
std::optional<unsigned> user_ui_language();

}  // namespace tavro::platform
