// Demonstration start-up and shutdown of the gateway side.
#include "demo/demo_stack.h"

#include <utility>

#include "demo/demo_profile.h"
#include "log_store.h"
#include "storage/authorizations.h"
#include "storage/identity_keys.h"
#include "tavro_app.h"

namespace tavro::app {

void DemoEventForwarder::attach(Sink sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

void DemoEventForwarder::attach(TavroApp& app) {
    // The app is captured by reference, so the attachment must be detached before the app is
    // destroyed; scope and text are copied into the posted task, so they outlive this call.
    attach([&app](const std::string& scope, const std::string& text) {
        app.post([&app, scope, text] { app.logs().add(scope, text); });
    });
}

void DemoEventForwarder::forward(const std::string& scope, const std::string& message) {
    std::lock_guard lock(mutex_);
    // The sink runs while the lock is held, so detach(), which takes the same lock, waits for a
    // forward already under way.
    if (sink_) sink_("gateway", "[" + scope + "] " + message);
}

DemoStack::DemoStack(DemoPorts ports) : events_(std::make_shared<DemoEventForwarder>()) {
    const crypto::IdentityPair server = storage::ensure_identity("server");
    // The client's key is authorized and the profile written before the gateway is built, so
    // load_authorized below already sees that key.
    client_pub_ = storage::ensure_identity("client").pub;
    storage::authorize(client_pub_);
    ensure_demo_profile(server.pub);

    service_ = std::make_unique<gateway::ProtectedService>("127.0.0.1", ports.protected_service);
    service_->start();

    gateway::GatewayOptions options;
    options.host = "127.0.0.1";
    options.spa_port = ports.spa;
    options.tunnel_port = ports.tunnel;
    options.open_window = 300;
    options.time_skew = 30;
    // The callback holds its own shared_ptr to the forwarder, so the forwarder stays alive for as
    // long as any copy of the callback does.
    options.on_event = [events = events_](const std::string& scope, const std::string& message) {
        events->forward(scope, message);
    };
    const gateway::TargetMap targets = {{"protected", {"127.0.0.1", service_->port()}}};
    try {
        gateway_ = std::make_unique<gateway::Gateway>(server.priv, server.pub, storage::load_authorized(),
                                                      targets, std::move(options));
        gateway_->start();
    } catch (...) {
        service_->stop();
        throw;
    }
}

DemoStack::~DemoStack() {
    // Detached first, so no event reaches the sink while the gateway and the service shut down.
    events_->detach();
    if (gateway_) gateway_->stop();
    if (service_) service_->stop();
}

}  // namespace tavro::app
