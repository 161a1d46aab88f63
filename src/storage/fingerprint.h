// The short text people compare to confirm a public key.
#pragma once

#include <string>

#include "protocol/bytes.h"

namespace tavro::storage {

// SHA-256("tavrovpn-fp" 0x00 || pub), first 16 bytes as 8 groups of 4
// lowercase hex digits joined by ":" (39 characters).
std::string fingerprint(ByteView pub);

}  // namespace tavro::storage
