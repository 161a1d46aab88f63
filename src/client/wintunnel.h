// Control of the WireGuard for Windows tunnel service that carries the full
// VPN. Only Windows has that service: elsewhere the tunnel is never installed,
// `connect` fails and `disconnect` has nothing to do.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/tunnel_failed.h"
#include "client/vpn_tunnel.h"
#include "protocol/wg/offer.h"

namespace tavro::client {

inline constexpr std::string_view TUNNEL_NAME = "TavroVPN";
inline constexpr std::string_view SERVICE_NAME = "WireGuardTunnel$TavroVPN";

class WindowsTunnel final : public VpnTunnel {
public:
    // `state_path`: the record of the installed configuration; absent means
    // "tunnel.json" in the data folder.
    explicit WindowsTunnel(std::optional<std::filesystem::path> state_path = std::nullopt);

    // "running", "stopped", "pending", or absent when the service is not installed.
    std::optional<std::string> status() const;
    bool running() const override;
    // Fingerprint of the installed configuration; absent without a service or record.
    std::optional<std::string> installed_fingerprint() const;

    // Brings the tunnel up with `conf`; throws TunnelFailed / TunnelCancelled.
    void connect(const wg::TunnelConfig& conf, const StepCallback& on_step = {}) override;
    // Stops the service and keeps its configuration.
    void disconnect() override;
    // Uninstalls the service and forgets the record.
    void remove();

    // Round-trip milliseconds of one ping, or absent.
    static std::optional<double> ping(const std::string& address, int timeout_ms = 2000);

    const std::filesystem::path& state_path() const { return state_path_; }

private:
    std::filesystem::path state_path_;
};

}  // namespace tavro::client
