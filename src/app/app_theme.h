// Light and dark appearance: the Fusion style with our own palette, and the
// desktop's colour-scheme preference for the "system" theme.
#pragma once

#include <string_view>

namespace tavro::app {

// The desktop's preference read from the desktop portal; false when there is
// no portal or no session bus (never waits more than a moment).
bool system_prefers_dark();

// True for "dark", and for "system" when the desktop prefers dark.
bool theme_is_dark(std::string_view theme);

// Installs the Fusion style and the light or dark application palette.
void apply_palette(bool dark);

}  // namespace tavro::app
