// The v3 tunnel handshake: the client's HELLO3 and the gateway's SHELLO3, sent
// once each at the start of every tunnel connection. The session key mixes an
// ephemeral X25519 secret with an ML-KEM-768 secret; the client's identity and
// target travel encrypted to the gateway's static X25519 key.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "protocol/bytes.h"
#include "protocol/crypto/random.h"

namespace tavro::v3 {

// What the client keeps between sending its hello and reading the reply.
struct ClientHandshake {
    Bytes hello;            // the HELLO3 bytes as sent
    SecretBytes e;          // ephemeral X25519 private key
    SecretBytes kem;        // ML-KEM-768 decapsulation key
    SecretBytes hello_key;  // seals the hello body and the gateway's signature
    Bytes client_pub;
    Bytes server_pub;
};

// A hello as the gateway opened it.
struct Hello3 {
    Bytes client_pub;
    std::uint64_t ts = 0;
    Bytes nonce;
    Bytes target;  // UTF-8, not yet validated as such
    Bytes e_pub;
    Bytes kem_ek;
    SecretBytes hello_key;
    Bytes raw;  // the whole HELLO3 as received
    Bytes sig;
};

struct ServerHello {
    Bytes packet;
    SecretBytes session_key;
};

// Throws V3Error "target deve ter entre 1 e 255 bytes" for a target outside
// 1..255 UTF-8 bytes, and the key conversion errors for a bad gateway key.
ClientHandshake build_hello(ByteView client_priv, ByteView client_pub, ByteView server_pub,
                            std::string_view target, const crypto::BuildEnv& env = crypto::default_env());

// Decrypts a hello with the gateway's static X25519 private key; does not check
// the signature. No value for anything that is not a well-formed hello to us.
std::optional<Hello3> open_hello(ByteView buf, ByteView server_static);

// True when the client's signature in `h` is valid for this gateway.
bool verify_hello(const Hello3& h, ByteView server_pub);

// The gateway's reply and the session key. Throws V3Error "chave ML-KEM do
// cliente inválida" when the client's encapsulation key is refused.
ServerHello build_server_hello(const Hello3& h, ByteView server_priv, ByteView server_pub,
                               const crypto::BuildEnv& env = crypto::default_env());

// The session key, or no value when the reply is malformed or not from the pinned gateway.
std::optional<SecretBytes> finish_client(const ClientHandshake& hs, ByteView sh);

}  // namespace tavro::v3
