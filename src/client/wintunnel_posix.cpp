// The tunnel service stand-in for systems without WireGuard for Windows: no
// service is ever installed, so only the record file and ping are real here.
#include <system_error>

#include "client/ping.h"
#include "client/wintunnel.h"
#include "storage/data_dir.h"

namespace tavro::client {

WindowsTunnel::WindowsTunnel(std::optional<std::filesystem::path> state_path)
    : state_path_(state_path ? std::move(*state_path) : storage::data_dir() / "tunnel.json") {}

std::optional<std::string> WindowsTunnel::status() const {
    return std::nullopt;
}

bool WindowsTunnel::running() const {
    return status() == "running";
}

std::optional<std::string> WindowsTunnel::installed_fingerprint() const {
    return std::nullopt;  // a record without an installed service counts for nothing
}

void WindowsTunnel::connect(const wg::TunnelConfig& /*conf*/, const StepCallback& /*on_step*/) {
    throw TunnelFailed("VPN completa só no Windows");
}

void WindowsTunnel::disconnect() {
    // No service exists here, so there is nothing to stop.
}

void WindowsTunnel::remove() {
    std::error_code ignored;
    std::filesystem::remove(state_path_, ignored);
}

std::optional<double> WindowsTunnel::ping(const std::string& address, int timeout_ms) {
    return client::ping(address, timeout_ms);
}

}  // namespace tavro::client
