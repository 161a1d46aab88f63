// Logon start: the command line to register and the Run value operations.
#include "storage/autostart.h"

#include "platform/executable.h"
#include "platform/registry.h"
#include "protocol/errors.h"

namespace tavro::storage {

// A C++ build always runs from its own executable file, so a development build
// registers the binary it was started from (for example the one in the build
// folder, found through /proc/self/exe or the module file name) exactly like an
// installed one. Only "--minimized" is passed: the other command-line option,
// "--demo", must not be repeated at every logon. When the system cannot name
// the executable, the bare program name is registered and left to the search
// path.
std::string autostart_command() {
    const auto executable = platform::executable_path();
    std::string path(AUTOSTART_NAME);
    if (executable) {
        const std::u8string utf8 = executable->u8string();  // registry values are written from UTF-8
        path.assign(utf8.begin(), utf8.end());
    }
    return "\"" + path + "\" --minimized";
}

bool autostart_supported() {
    return platform::registry_available();
}

bool autostart_enabled(std::string_view name) {
    if (!autostart_supported()) return false;
    return platform::run_value_exists(name);
}

void set_autostart(bool enabled, std::string_view name, std::optional<std::string_view> command) {
    if (!autostart_supported()) throw OsError("início automático só é suportado no Windows");
    if (!enabled) {
        platform::delete_run_value(name);
        return;
    }
    if (command) {
        platform::set_run_value(name, *command);
    } else {
        platform::set_run_value(name, autostart_command());
    }
}

}  // namespace tavro::storage
