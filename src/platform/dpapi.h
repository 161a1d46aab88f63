// The Windows data-protection calls (CryptProtectData / CryptUnprotectData),
// which bind a secret to the current Windows user. Elsewhere every call fails.
#pragma once

#include <string_view>

#include "protocol/bytes.h"
#include "protocol/errors.h"

namespace tavro::platform {

// A refused or unavailable data-protection call; the message is the user-facing text.
class DpapiError : public RuntimeError {
public:
    using RuntimeError::RuntimeError;
};

// Protects `data` for the current user with the given optional entropy and
// description, never showing a prompt. Throws DpapiError.
Bytes dpapi_protect(ByteView data, ByteView entropy, std::string_view description);

// Reverses dpapi_protect; `entropy` must be the value used to protect. Throws DpapiError.
SecretBytes dpapi_unprotect(ByteView blob, ByteView entropy);

}  // namespace tavro::platform
