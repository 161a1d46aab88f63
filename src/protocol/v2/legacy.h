// Legacy protocol v2: a signed clear-text knock and answer, and a signed hello
// pair whose ephemeral X25519 exchange keys the same sealed frame channel as
// v3. Gateways accept it only when legacy support is switched on.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "protocol/bytes.h"
#include "protocol/constants.h"
#include "protocol/crypto/primitives.h"
#include "protocol/crypto/random.h"

namespace tavro::v2 {

inline constexpr std::uint8_t PROTOCOL_VERSION = 2;
inline constexpr std::string_view SPA_MAGIC = "TVK2";
inline constexpr std::string_view SPA_ACK_MAGIC = "TVA2";
inline constexpr std::string_view HELLO_MAGIC = "TVH2";
inline constexpr std::string_view SERVER_HELLO_MAGIC = "TVR2";
inline constexpr std::size_t SPA_LEN = 126;
inline constexpr std::size_t SPA_ACK_LEN = 86;
inline constexpr std::size_t MIN_CLIENT_HELLO_LEN = 159;
inline constexpr std::size_t SERVER_HELLO_LEN = 101;

struct SpaPacket {
    std::uint8_t action = 0;
    Bytes client_pub;
    std::uint64_t timestamp = 0;
    Bytes nonce;
};

struct ClientHelloV2 {
    Bytes client_pub;
    Bytes client_x_pub;
    std::uint64_t ts = 0;
    Bytes nonce;
    Bytes target;  // UTF-8, not yet validated as such
};

// --- client side ---

// Throws ValueError "ação SPA inválida" for an action outside 0..255 and the
// length error for a client_pub that is not 32 bytes.
Bytes build_spa(ByteView client_priv, ByteView client_pub, int action = SPA_ACTION_OPEN,
                const crypto::BuildEnv& env = crypto::default_env());

// True (admitted), false (denied), or no value when `packet` is not a valid
// answer from this gateway to this knock.
std::optional<bool> verify_spa_ack(ByteView packet, ByteView server_pub, ByteView client_pub,
                                   ByteView request_nonce);

// Throws ValueError "target deve ter entre 1 e 255 bytes" for a target outside 1..255 UTF-8 bytes.
// The client's nonce is at bytes 77..92 of the result.
Bytes build_client_hello(ByteView client_priv, ByteView client_pub, ByteView client_x_pub,
                         std::string_view target, const crypto::BuildEnv& env = crypto::default_env());

// The gateway's ephemeral X25519 public key, or no value when the reply is not
// signed by `server_pub` for this hello.
std::optional<Bytes> verify_server_hello(ByteView buf, ByteView server_pub, ByteView client_x_pub,
                                         ByteView client_nonce, ByteView client_identity_pub);

// --- gateway side ---

// The identity a knock claims, without checking its signature; only for
// dropping unknown identities cheaply, never for deciding access.
std::optional<Bytes> peek_spa_identity(ByteView pkt);

// The knock, or no value unless its shape is right and its signature verifies.
std::optional<SpaPacket> parse_spa(ByteView pkt);

Bytes build_spa_ack(ByteView server_priv, bool ok, ByteView client_pub, ByteView request_nonce);

// The hello, or no value unless its shape is right and its signature verifies.
std::optional<ClientHelloV2> parse_client_hello(ByteView buf);

Bytes build_server_hello(ByteView server_priv, ByteView server_x_pub, ByteView client_x_pub,
                         ByteView client_nonce, ByteView client_identity_pub);

// --- both sides ---

crypto::X25519KeyPair gen_ephemeral(const crypto::RandomSource& random = crypto::system_random);

// Throws ValueError for inputs of the wrong size or an X25519 exchange OpenSSL refuses.
SecretBytes derive_session_key(ByteView my_x_priv, ByteView peer_x_pub, ByteView client_nonce,
                               ByteView client_x_pub, ByteView server_x_pub, ByteView client_identity_pub,
                               ByteView server_identity_pub);

}  // namespace tavro::v2
