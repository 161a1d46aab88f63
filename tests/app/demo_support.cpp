/*
 * Rewrites the saved "local" profile so its knock and tunnel ports are those of the running
 * gateway. With LocalPort::any_free it also sets its first forward's local port to 0, and each
 * change is saved through update_profile; other profiles are left untouched.
 */
#include "demo_support.h"

#include "demo/demo_stack.h"
#include "tavro_app.h"

namespace tavro::app::testing {

void aim_demo_profile(TavroApp& app, DemoStack& stack, LocalPort local) {
    // Profiles are copied; a change reaches storage only through update_profile.
    for (auto profile : app.profiles()) {
        if (profile["id"] != "local") continue;
        profile["spa_port"] = stack.gateway().spa_port();
        profile["tunnel_port"] = stack.gateway().tunnel_port();
        if (local == LocalPort::any_free) profile["forwards"][0]["local_port"] = 0;
        app.update_profile(profile);
    }
}

}  // namespace tavro::app::testing
