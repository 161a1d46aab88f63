// The demonstration's server profile at the head of the stored list.
#pragma once

#include "protocol/bytes.h"

namespace tavro::app {

// Loads the stored profiles, drops every profile with id "local" and every
// profile for the same gateway key, host and knock port as the demonstration
// profile, puts the demonstration profile for `server_pub` first and saves
// the list. A stored list that cannot be read is copied aside first and
// replaced by the demonstration profile alone.
void ensure_demo_profile(ByteView server_pub);

}  // namespace tavro::app
