// Host firewall back-end seen by the gateway: it opens the tunnel port to an
// admitted address for a while and closes it again on revocation. The
// gateway's own checks stay in force whatever the back-end does.
#pragma once

#include <string>

#include "protocol/errors.h"

namespace tavro::gateway {

// The only failure kind back-ends raise (besides ValueError for a malformed
// address); its text is reported by the gateway as is.
class FirewallError : public RuntimeError {
public:
    using RuntimeError::RuntimeError;
};

class Firewall {
public:
    Firewall() = default;
    Firewall(const Firewall&) = delete;
    Firewall& operator=(const Firewall&) = delete;
    virtual ~Firewall() = default;

    // Prepares the firewall; called once by Gateway::start before serving.
    virtual void setup() = 0;
    // Lets `ip` reach the tunnel port for `seconds`, replacing an earlier opening.
    virtual void allow(const std::string& ip, int seconds) = 0;
    // Closes `ip` at once.
    virtual void revoke(const std::string& ip) = 0;
    // Removes everything setup created; called by Gateway::stop.
    virtual void teardown() = 0;
};

// No host firewall: protection rests on the gateway's own checks.
class NullFirewall final : public Firewall {
public:
    void setup() override {}
    void allow(const std::string& /*ip*/, int /*seconds*/) override {}
    void revoke(const std::string& /*ip*/) override {}
    void teardown() override {}
};

}  // namespace tavro::gateway
