// The tunnel service on Windows. Service control and the elevated installation
// come in a later version; until then this build reports that the full VPN is
// not available yet and treats the service as not installed.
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
    throw TunnelFailed("VPN completa ainda não disponível nesta versão");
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
