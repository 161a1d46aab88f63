// Key conversions that let a client encrypt to a gateway knowing only its
// Ed25519 identity: the gateway's static X25519 key is derived from its
// Ed25519 seed, and the matching public key from the Ed25519 public key.
#pragma once

#include "protocol/bytes.h"

namespace tavro::v3 {

// The X25519 public key (u coordinate) of an Ed25519 public key, by the
// birational map u = (1 + y) / (1 - y). Throws V3Error "chave Ed25519 deve ter
// 32 bytes" or "chave Ed25519 inválida para conversão" (y >= p or y = 1).
// Works on public data only, so it is not constant-time.
Bytes ed25519_pub_to_x25519(ByteView ed_pub);

// The gateway's static X25519 private key: the first 32 bytes of SHA-512 of its
// Ed25519 seed. Throws V3Error "chave privada Ed25519 deve ter 32 bytes".
SecretBytes server_static_x25519(ByteView ed_priv);

}  // namespace tavro::v3
