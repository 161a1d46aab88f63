// The gateway side of the demonstration: the identities, the client's
// authorization, the demonstration profile, the protected service and the
// embedded gateway, stopped in that order's reverse (gateway, then service).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "gateway/gateway.h"
#include "gateway/protected_service.h"
#include "protocol/bytes.h"

namespace tavro::app {

class TavroApp;

struct DemoPorts {
    int spa = gateway::SPA_PORT;
    int tunnel = gateway::TUNNEL_PORT;
    std::uint16_t protected_service = gateway::PROTECTED_SERVICE_PORT;
};

// Forwards gateway events, as (scope "gateway", "[{scope}] {message}"), to
// the sink once one is attached; before that (and after detach) events are
// dropped. Any thread; the sink runs under the forwarder's lock, so detach
// returns only when no call is under way.
class DemoEventForwarder {
public:
    using Sink = std::function<void(const std::string& scope, const std::string& text)>;

    void attach(Sink sink);
    // Into the application's log store, through its task queue.
    void attach(TavroApp& app);
    void detach() { attach(Sink()); }
    void forward(const std::string& scope, const std::string& message);

private:
    std::mutex mutex_;
    Sink sink_;
};

class DemoStack {
public:
    // Steps 2 to 6 of the demonstration; errors (a port in use, an unreadable
    // identity) pass through with nothing left running.
    explicit DemoStack(DemoPorts ports = {});
    ~DemoStack();
    DemoStack(const DemoStack&) = delete;
    DemoStack& operator=(const DemoStack&) = delete;

    gateway::Gateway& gateway() { return *gateway_; }
    gateway::ProtectedService& service() { return *service_; }
    DemoEventForwarder& events() { return *events_; }
    const Bytes& client_pub() const { return client_pub_; }

private:
    Bytes client_pub_;
    std::shared_ptr<DemoEventForwarder> events_;
    std::unique_ptr<gateway::ProtectedService> service_;
    std::unique_ptr<gateway::Gateway> gateway_;
};

}  // namespace tavro::app
