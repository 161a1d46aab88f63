// The one-machine demonstration: gateway, protected service and the desktop
// application in one process, all on the loopback address.
#pragma once

#include <iosfwd>

#include "demo/demo_stack.h"

namespace tavro::app {

// Runs the demonstration window; returns when the window has been closed and
// everything has stopped. Errors before the window opens pass through.
int run_demo_app(bool start_minimized = false, DemoPorts ports = {});

// Without a display: the same gateway side plus a services connection of the
// demonstration profile; prints the local address to open and the protected
// service's answer through the tunnel, then serves until standard input ends
// (Enter, or end of file). Returns the exit status.
int run_headless_demo(std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace tavro::app
