// This computer's WireGuard private key, kept sealed in keys/"wg.key".
#pragma once

#include <string>

namespace tavro::storage {

// The key in standard Base64 (44 characters), created and sealed on first use
// with the default scheme for $TAVROVPN_KEY_PASSPHRASE; never re-sealed later.
std::string ensure_wg_key();

}  // namespace tavro::storage
