// The demonstration with its window.
#include "demo/run_demo.h"

#include "storage/i18n.h"
#include "storage/settings.h"
#include "tavro_app.h"

namespace tavro::app {

int run_demo_app(bool start_minimized, DemoPorts ports) {
    // The demonstration profile's texts are translated when it is created.
    i18n::set_language(i18n::resolve(storage::load_settings().language));
    DemoStack stack(ports);
    int status = 0;
    {
        TavroApp app(&stack.gateway(), start_minimized);
        stack.events().attach(app);
        app.select_profile("local");
        status = app.run();
        // No gateway event may reach the application once it is gone.
        stack.events().detach();
    }
    return status;
}

}  // namespace tavro::app
