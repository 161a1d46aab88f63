// The WireGuard configuration text of a TunnelConfig and its fingerprint.
#include "protocol/bytes.h"
#include "protocol/crypto/primitives.h"
#include "protocol/wg/offer.h"

namespace tavro::wg {

std::string endpoint(std::string_view host, int port) {
    const std::string port_text = std::to_string(port);
    if (host.find(':') != std::string_view::npos) return "[" + std::string(host) + "]:" + port_text;
    return std::string(host) + ":" + port_text;
}

std::string TunnelConfig::to_conf() const {
    // Full-tunnel routing: WireGuard for Windows then blocks traffic outside the tunnel itself.
    const std::string lines[] = {
        "[Interface]",
        "PrivateKey = " + private_key,
        "Address = " + address + "/32",
        "DNS = " + dns,
        "",
        "[Peer]",
        "PublicKey = " + server_public_key,
        "Endpoint = " + endpoint,
        "AllowedIPs = 0.0.0.0/0, ::/0",
        "PersistentKeepalive = 25",
    };
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

std::string TunnelConfig::fingerprint() const {
    std::string conf = to_conf();
    const std::string digest = to_hex(crypto::sha256(as_bytes(conf)));
    secure_wipe(conf.data(), conf.size());  // it holds the private key
    return digest;
}

}  // namespace tavro::wg
