// The VPN slot registry and the gateway's answer to one "@vpn" request.
#include "gateway/vpn_server.h"

#include <chrono>
#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

#include "protocol/errors.h"
#include "protocol/wg/keys.h"
#include "storage/text_util.h"

namespace tavro::gateway {
namespace {

double system_wall_clock() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::set<std::string> identity_texts(const std::set<Bytes>& identities) {
    std::set<std::string> texts;
    // peers_ is keyed by the hex text of each identity, so sweep and resync compare authorized
    // identities in that form.
    for (const auto& identity : identities) texts.insert(to_hex(identity));
    return texts;
}

// The request's "wg_key" text; no value when the frame is not UTF-8 JSON at
// all (outer), or when it is JSON without a key text (inner).
std::optional<std::optional<std::string>> read_request_key(ByteView request) {
    const std::string text = to_string(request);
    // Text that is not UTF-8 gives the outer no-value, which answer_vpn_request answers with the
    // bad-request refusal.
    if (!storage::is_valid_utf8(text)) return std::nullopt;
    // Passing false for exceptions makes a parse failure return a discarded value instead of
    // throwing.
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    std::optional<std::string> key;
    // Valid JSON that is not an object (an array or number, say), or that has no string "wg_key",
    // gives the inner no-value. register_peer then refuses it as an invalid key.
    if (value.is_object()) {
        auto member = value.find("wg_key");
        if (member != value.end() && member->is_string()) key = member->get<std::string>();
    }
    return key;
}

}  // namespace

VpnService::VpnService(const std::string& subnet, const std::string& server_public_key, int port,
                       std::shared_ptr<PeerControl> control, VpnServiceOptions options)
    : subnet_(parse_ipv4_network(subnet)),
      server_public_key_(server_public_key),
      port_(port),
      host_(std::move(options.host)),
      control_(std::move(control)),
      store_(std::move(options.store)),
      on_event_(std::move(options.on_event)),
      clock_(options.clock ? std::move(options.clock) : system_wall_clock) {
    // A /30 holds 4 addresses: network, server, one client and broadcast, so capacity() is 1.
    // Longer prefixes leave no client slot.
    if (subnet_.prefix > 30) throw ValueError("sub-rede da VPN pequena demais");
    if (!wg::is_valid_key(server_public_key_))
        throw ValueError("chave pública WireGuard do servidor inválida");
    if (port_ < 1 || port_ > 65535) throw ValueError("porta da VPN inválida");
    // An empty filter string means no filter. A non-empty one is stored in the form format_ipv4
    // gives the parsed address.
    if (options.dns_filter && !options.dns_filter->empty())
        dns_filter_ = format_ipv4(require_ipv4(*options.dns_filter));
    if (!control_) throw ValueError("controle do WireGuard ausente");
    server_ip_ = subnet_.network + 1;
    server_address_ = format_ipv4(server_ip_);
    if (!store_) store_ = std::make_shared<PeerStore>();
    // Slots saved earlier are loaded here, and a load error leaves the constructor.
    peers_ = store_->load();
}

std::vector<Peer> VpnService::peers() const {
    std::lock_guard lock(mutex_);
    std::vector<Peer> snapshot;
    snapshot.reserve(peers_.size());
    for (const auto& [identity, peer] : peers_) snapshot.push_back(peer);
    return snapshot;
}

void VpnService::report(const std::string& text) const {
    emit_event(on_event_, "vpn", text);
}

std::optional<std::string> VpnService::next_free_address() const {
    // The server's own address is always taken. A peer whose address does not parse blocks
    // nothing.
    std::set<std::uint32_t> taken{server_ip_};
    for (const auto& [identity, peer] : peers_) {
        if (auto address = parse_ipv4(peer.address)) taken.insert(*address);
    }
    // At most |taken| + 1 steps: every step skips one taken address.
    for (std::uint32_t candidate = subnet_.network + 1; candidate < subnet_.broadcast(); ++candidate) {
        if (!taken.contains(candidate)) return format_ipv4(candidate);
    }
    return std::nullopt;
}

wg::VpnSlotOffer VpnService::register_peer(ByteView identity, const std::optional<std::string>& key) {
    if (!key || !wg::is_valid_key(*key)) throw VpnError(std::string(wg::ERROR_INVALID_KEY));
    const std::string identity_text = to_hex(identity);
    std::string address;
    bool new_key = false;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [holder, peer] : peers_) {
            // A key held by a different identity is refused, while an identity presenting its own
            // current key again passes.
            if (holder != identity_text && peer.key == *key) throw VpnError(std::string(wg::ERROR_KEY_TAKEN));
        }
        auto existing = peers_.find(identity_text);
        if (existing != peers_.end()) {
            // An identity that already has a slot keeps its address, whatever key it sends.
            address = existing->second.address;
        } else if (auto free = next_free_address()) {
            address = *free;
        } else {
            throw VpnError(std::string(wg::ERROR_SERVER_FULL));
        }
        // The old key is removed from WireGuard only when the identity already exists and now
        // presents a different key.
        new_key = existing != peers_.end() && existing->second.key != *key;
        if (new_key) control_->remove(existing->second.key);
        // The key is added even when unchanged, which applies it again. peers_ and the store
        // change only after these control calls return.
        control_->add(*key, address);
        // The slot's timestamp is refreshed on every registration.
        peers_[identity_text] = Peer{identity_text, *key, address, clock_()};
        // The save runs under mutex_. If it throws, the new slot is already in peers_ and in
        // WireGuard.
        store_->save(peers_);
    }
    // The report runs after the lock is released, so the event callback never runs while mutex_ is
    // held.
    report("vaga " + address + " para " + short_id(identity) + (new_key ? " (chave nova)" : ""));
    return wg::VpnSlotOffer{address, server_address_, server_public_key_, host_, port_, dns_filter_};
}

std::size_t VpnService::sweep(const std::set<Bytes>& authorized) {
    const auto allowed = identity_texts(authorized);
    std::vector<std::string> events;
    std::size_t removed = 0;
    {
        std::lock_guard lock(mutex_);
        for (auto it = peers_.begin(); it != peers_.end();) {
            if (allowed.contains(it->first)) {
                ++it;
                continue;
            }
            try {
                // Only a VpnError keeps the peer for the next sweep; the entry is erased only
                // after WireGuard removal succeeds.
                control_->remove(it->second.key);
            } catch (const VpnError&) {
                ++it;  // kept; the next sweep tries again
                continue;
            }
            // Only the first 16 hex characters of the identity appear in the event.
            events.push_back("vaga " + it->second.address + " liberada: " + it->first.substr(0, 16) +
                             "\u2026 sem autorização");
            it = peers_.erase(it);
            ++removed;
        }
        if (removed > 0) {
            // The peers are already gone from WireGuard; a failed write must
            // not undo that nor break the revocation that called us. The
            // next successful save brings the file up to date.
            try {
                store_->save(peers_);
            } catch (const std::exception& e) {
                events.push_back(std::string("falha ao gravar ") + PEER_STORE_FILE + ": " + e.what());
            }
        }
    }
    // Events are collected under the lock and reported after it is released.
    for (const auto& text : events) report(text);
    return removed;
}

std::size_t VpnService::resync(const std::set<Bytes>& authorized) {
    const auto allowed = identity_texts(authorized);
    std::size_t applied = 0;
    // peers() copies the slots under the lock, so the WireGuard adds below run without mutex_.
    for (const auto& peer : peers()) {
        if (!allowed.contains(peer.identity)) continue;
        try {
            control_->add(peer.key, peer.address);
            ++applied;
        } catch (const VpnError&) {
        }
    }
    return applied;
}

std::optional<std::string> answer_vpn_request(VpnService& vpn, ByteView request, ByteView identity,
                                              const std::string& ip,
                                              const std::function<bool()>& still_authorized) {
    std::string reply;
    std::string outcome = "ok";
    // A parseable frame goes on even without a key, since register_peer turns a missing key into
    // the invalid-key refusal.
    if (auto key = read_request_key(request)) {
        // An empty still_authorized function counts as authorized.
        if (still_authorized && !still_authorized()) return std::nullopt;
        try {
            reply = wg::build_vpn_reply(vpn.register_peer(identity, *key));
        } catch (const VpnError& e) {
            outcome = e.what();
            reply = wg::build_vpn_refusal(outcome);
        }
    } else {
        outcome = std::string(wg::ERROR_BAD_REQUEST);
        reply = wg::build_vpn_refusal(outcome);
    }
    // The outcome is "ok" or the refusal text sent to the client.
    vpn.report("pedido de vaga " + short_id(identity) + " (" + ip + "): " + outcome);
    return reply;
}

}  // namespace tavro::gateway
