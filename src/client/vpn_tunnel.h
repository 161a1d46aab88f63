// The system tunnel that carries a full-VPN connection, as the connection
// manager sees it; the Windows tunnel service is the real one, tests inject fakes.
#pragma once

#include <functional>
#include <string>

#include "protocol/wg/offer.h"

namespace tavro::client {

using StepCallback = std::function<void(const std::string& text)>;

class VpnTunnel {
public:
    virtual ~VpnTunnel() = default;
    // True only while the tunnel service reports running.
    virtual bool running() const = 0;
    // Returns once the tunnel runs; throws TunnelFailed / TunnelCancelled.
    virtual void connect(const wg::TunnelConfig& config, const StepCallback& on_step) = 0;
    // Stops the tunnel and keeps its configuration.
    virtual void disconnect() = 0;
};

}  // namespace tavro::client
