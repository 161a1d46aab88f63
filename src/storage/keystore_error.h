// The error kind of key sealing and unsealing.
#pragma once

#include "protocol/errors.h"

namespace tavro::storage {

// Every failure to seal or unseal a key; an invalid-value error.
class KeyStoreError : public ValueError {
public:
    using ValueError::ValueError;
};

}  // namespace tavro::storage
