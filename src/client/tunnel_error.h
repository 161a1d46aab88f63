// The one error kind the tunnel client raises: a complete, user-facing sentence.
#pragma once

#include "protocol/errors.h"

namespace tavro::client {

class TunnelError : public RuntimeError {
public:
    using RuntimeError::RuntimeError;
};

}  // namespace tavro::client
