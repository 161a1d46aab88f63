// The desktop program's entry: command line, display detection, start-up
// errors shown to the user.
#pragma once

namespace tavro::app {

// True when a window can be shown: a display is configured or Qt was told
// which platform to use. Always true off Linux and other X11/Wayland systems.
bool display_available();

// The plain client; an identity that cannot be loaded becomes a message box
// and exit status 1.
int run_gui(bool start_minimized);

// main(): "--minimized", "--demo"; without a display "--demo" runs headless.
int run_program(int argc, char** argv);

}  // namespace tavro::app
