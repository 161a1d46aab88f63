// ML-KEM-768 in its deterministic form: every random input is an argument,
// which is what known-answer tests need. Production callers use kem.h.
#pragma once

#include <optional>

#include "protocol/bytes.h"
#include "protocol/mlkem/params.h"

namespace tavro::mlkem {

struct KeyPair {
    Bytes ek;        // EK_SIZE bytes
    SecretBytes dk;  // DK_SIZE bytes: s-hat || ek || H(ek) || z
};

struct Encapsulation {
    Bytes ct;         // CT_SIZE bytes
    SecretBytes key;  // SHARED_SIZE bytes
};

// Key pair from the 32-byte seeds d and z; throws ValueError for other sizes.
KeyPair keygen_internal(ByteView d, ByteView z);

// No value when ek fails check_encapsulation_key or m is not 32 bytes.
std::optional<Encapsulation> encaps_internal(ByteView ek, ByteView m);

// No value when ct or dk has the wrong size or dk fails its hash check. A
// ciphertext that does not re-encrypt yields the implicit-rejection key.
std::optional<SecretBytes> decaps_internal(ByteView dk, ByteView ct);

// Size and every 12-bit coefficient below q.
bool check_encapsulation_key(ByteView ek);

// Size and H(ek) stored in dk equal to the hash of the ek stored in dk.
bool check_decapsulation_key(ByteView dk);

}  // namespace tavro::mlkem
