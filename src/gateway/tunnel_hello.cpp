// Version dispatch of tunnel hellos and the legacy v2 response.
#include "gateway/tunnel_hello.h"

#include <memory>

#include "protocol/v2/legacy.h"
#include "protocol/v3/constants.h"
#include "protocol/v3/handshake.h"

namespace tavro::gateway {
namespace {

bool starts_with(ByteView data, std::string_view magic) {
    // Only the prefix is compared, and a message shorter than the magic never matches.
    return data.size() >= magic.size() && to_string(data.first(magic.size())) == magic;
}

std::optional<DecodedHello> decode_v3(ByteView message, const GatewayKeys& keys) {
    // When the message cannot be opened with server_static, this returns no value and decode_hello
    // yields nothing.
    auto opened = v3::open_hello(message, keys.server_static);
    if (!opened) return std::nullopt;
    // The hello is held by a shared pointer so that both copyable std::function objects share one
    // decoded hello, which lives as long as either of them.
    auto hello = std::make_shared<const v3::Hello3>(std::move(*opened));
    DecodedHello decoded;
    decoded.client_pub = hello->client_pub;
    decoded.ts = hello->ts;
    // The "hello3:" and "hello:" prefixes keep v3 and v2 replay keys apart, so the same nonce
    // under the two versions gives two different keys.
    decoded.replay_key = concat(as_bytes("hello3:"), hello->nonce);
    decoded.target = hello->target;
    // The signature check is deferred until the caller invokes verify. `keys` is captured by
    // reference, which is why it must outlive the returned functions.
    decoded.verify = [hello, &keys] { return v3::verify_hello(*hello, keys.server_pub); };
    decoded.respond = [hello, &keys] {
        auto reply = v3::build_server_hello(*hello, keys.server_priv, keys.server_pub);
        return HelloResponse{std::move(reply.packet), std::move(reply.session_key)};
    };
    return decoded;
}

// The gateway's half of a v2 handshake: a fresh ephemeral exchange bound to
// both identities.
HelloResponse respond_v2(const v2::ClientHelloV2& hello, const GatewayKeys& keys) {
    auto ephemeral = v2::gen_ephemeral();
    SecretBytes key =
        v2::derive_session_key(ephemeral.priv, hello.client_x_pub, hello.nonce, hello.client_x_pub,
                               ephemeral.pub, hello.client_pub, keys.server_pub);
    Bytes server_hello = v2::build_server_hello(keys.server_priv, ephemeral.pub, hello.client_x_pub,
                                                hello.nonce, hello.client_pub);
    return HelloResponse{std::move(server_hello), std::move(key)};
}

std::optional<DecodedHello> decode_v2(ByteView message, const GatewayKeys& keys) {
    auto parsed = v2::parse_client_hello(message);
    if (!parsed) return std::nullopt;
    auto hello = std::make_shared<const v2::ClientHelloV2>(std::move(*parsed));
    DecodedHello decoded;
    decoded.client_pub = hello->client_pub;
    decoded.ts = hello->ts;
    decoded.replay_key = concat(as_bytes("hello:"), hello->nonce);
    decoded.target = hello->target;
    // The parse has already checked the signature.
    decoded.verify = [] { return true; };
    // Each call to respond runs respond_v2 again, which makes a new ephemeral key and so a
    // different session key.
    decoded.respond = [hello, &keys] { return respond_v2(*hello, keys); };
    return decoded;
}

}  // namespace

std::optional<DecodedHello> decode_hello(ByteView message, const GatewayKeys& keys, bool allow_legacy_v2) {
    // The v3 magic is checked first, and v2 is considered only when legacy hellos are allowed.
    if (starts_with(message, v3::HELLO3_MAGIC)) return decode_v3(message, keys);
    if (allow_legacy_v2 && starts_with(message, v2::HELLO_MAGIC)) return decode_v2(message, keys);
    return std::nullopt;
}

}  // namespace tavro::gateway
