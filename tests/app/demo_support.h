// Shared step of the suites that run the whole demonstration in one process.
#pragma once

namespace tavro::app {
class DemoStack;
class TavroApp;
}  // namespace tavro::app

namespace tavro::app::testing {

enum class LocalPort { as_saved, any_free };

// Points the saved demonstration profile at the gateway's actual ports, which
// the test let the system choose.
void aim_demo_profile(TavroApp& app, DemoStack& stack, LocalPort local = LocalPort::as_saved);

}  // namespace tavro::app::testing
