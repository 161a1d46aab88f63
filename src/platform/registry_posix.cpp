// Systems without a registry: nothing is registered for logon and there is no
// installer language or interface language identifier to read.
#include "platform/registry.h"
#include "protocol/errors.h"

namespace tavro::platform {
namespace {

[[noreturn]] void unsupported() {
    throw OsError("início automático só é suportado no Windows");
}

}  // namespace

bool registry_available() {
    return false;
}

bool run_value_exists(std::string_view /*name*/) {
    return false;
}

void set_run_value(std::string_view /*name*/, std::string_view /*command*/) {
    unsupported();
}

void delete_run_value(std::string_view /*name*/) {
    unsupported();
}

std::optional<std::string> installer_language_value() {
    return std::nullopt;
}

std::optional<unsigned> user_ui_language() {
    return std::nullopt;
}

}  // namespace tavro::platform
