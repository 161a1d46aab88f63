// Failures of the full-VPN tunnel service: it could not be brought up, or the
// user declined the permission it needed.
#pragma once

#include "protocol/errors.h"

namespace tavro::client {

class TunnelFailed : public RuntimeError {
public:
    using RuntimeError::RuntimeError;
};

class TunnelCancelled : public RuntimeError {
public:
    using RuntimeError::RuntimeError;
};

}  // namespace tavro::client
