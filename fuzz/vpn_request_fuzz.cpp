// Feeds arbitrary "@vpn" request frames to the gateway's answer: it must
// always produce a reply (or none) and never crash or throw.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "gateway/vpn_server.h"
#include "protocol/wg/keys.h"

namespace {

// Accepts every peer change without running anything.
class AcceptingPeerControl : public tavro::gateway::PeerControl {
public:
    void add(const std::string&, const std::string&) override {}
    void remove(const std::string&) override {}
};

tavro::gateway::VpnService& service() {
    static tavro::gateway::VpnService vpn = [] {
        tavro::gateway::VpnServiceOptions options;
        options.store = std::make_shared<tavro::gateway::PeerStore>(std::filesystem::temp_directory_path() /
                                                                    "tavro-vpn-request-fuzz.json");
        return tavro::gateway::VpnService("10.8.0.0/16", tavro::wg::encode_key(tavro::Bytes(32, 7)), 51830,
                                          std::make_shared<AcceptingPeerControl>(), options);
    }();
    return vpn;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tavro::Bytes identity(32, size > 0 ? data[0] : 0);
    auto reply = tavro::gateway::answer_vpn_request(service(), tavro::ByteView(data, size), identity,
                                                    "192.0.2.1", [] { return true; });
    if (!reply || reply->empty()) __builtin_trap();
    return 0;
}
