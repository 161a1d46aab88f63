// The VPN slot registry: one fixed IPv4 address per authorized identity in
// the VPN subnet, the client's WireGuard key registered through PeerControl,
// slots kept in a PeerStore so that they can be re-applied after a restart.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gateway/event_sink.h"
#include "gateway/ipv4_network.h"
#include "gateway/peer_control.h"
#include "gateway/peer_store.h"
#include "gateway/vpn_error.h"
#include "protocol/bytes.h"
#include "protocol/wg/offer.h"

namespace tavro::gateway {

inline constexpr int VPN_PROTOCOL = 1;

// The optional construction parameters, named at the call site.
struct VpnServiceOptions {
    std::string host;                       // endpoint host for clients; empty = the gateway's own
    std::optional<std::string> dns_filter;  // filtering resolver (IPv4); empty or absent = none
    std::shared_ptr<PeerStore> store;       // absent: "vpn_peers.json" in the data folder
    EventCallback on_event;
    std::function<double()> clock;  // wall-clock seconds; absent: the system clock
};

class VpnService {
public:
    // `subnet`: IPv4 CIDR without host bits, /30 or shorter. Fails with
    // ValueError (and the store's load error) as described for each check.
    VpnService(const std::string& subnet, const std::string& server_public_key, int port,
               std::shared_ptr<PeerControl> control, VpnServiceOptions options = {});

    VpnService(const VpnService&) = delete;
    VpnService& operator=(const VpnService&) = delete;

    // Addresses in the subnet minus network, broadcast and the server's own.
    std::uint64_t capacity() const { return subnet_.size() - 3; }
    const std::string& server_address() const { return server_address_; }

    std::vector<Peer> peers() const;

    // Gives `identity` (32-byte public key) its slot for `key` (no value: the
    // request had no key text) and returns the offer. Failures are VpnError
    // with the client's text; a failed store write passes through as OsError.
    wg::VpnSlotOffer register_peer(ByteView identity, const std::optional<std::string>& key);

    // Removes the slots of identities outside `authorized`; returns how many.
    std::size_t sweep(const std::set<Bytes>& authorized);
    // Applies every slot of an authorized identity again; returns the successes.
    std::size_t resync(const std::set<Bytes>& authorized);

    void report(const std::string& text) const;

private:
    std::optional<std::string> next_free_address() const;
    void save_locked() const;

    Ipv4Network subnet_;
    std::uint32_t server_ip_ = 0;
    std::string server_address_;
    std::string server_public_key_;
    int port_;
    std::string host_;
    std::optional<std::string> dns_filter_;
    std::shared_ptr<PeerControl> control_;
    std::shared_ptr<PeerStore> store_;
    EventCallback on_event_;
    std::function<double()> clock_;

    mutable std::mutex mutex_;  // also held across peer commands and store writes
    PeerMap peers_;
};

// Answers one "@vpn" request frame of `identity` arriving from `ip`.
// `still_authorized` is asked after the request was read; false means the
// connection ends without a reply (no value). Otherwise the reply JSON text
// to send as one frame. Reports "pedido de vaga …" under scope "vpn".
std::optional<std::string> answer_vpn_request(VpnService& vpn, ByteView request, ByteView identity,
                                              const std::string& ip,
                                              const std::function<bool()>& still_authorized);

}  // namespace tavro::gateway
