// Splits a command text into words by the rules of a POSIX shell command
// line, so that a configured command can be run without ever starting a shell.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::platform {

// Blanks (space, tab, line feed) separate words; single quotes keep
// everything literally; double quotes keep everything except that a
// backslash still escapes $ ` " \ and line feed; an unquoted backslash keeps
// the next character (a backslash before a line feed joins the lines).
// Nothing is expanded: $, *, ~ and # are ordinary characters. No value for an
// unclosed quote or a trailing backslash.
std::optional<std::vector<std::string>> split_shell_words(std::string_view text);

}  // namespace tavro::platform
