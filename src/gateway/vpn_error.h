// Error kind of the VPN slot registry. Its text goes to the client as the
// reply's "error", so it never carries internal detail of the server.
#pragma once

#include "protocol/errors.h"

namespace tavro::gateway {

class VpnError : public RuntimeError {
public:
    using RuntimeError::RuntimeError;
};

}  // namespace tavro::gateway
