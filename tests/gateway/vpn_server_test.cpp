// The VPN slot registry with a real peer program (a small script that logs
// its arguments) and a real store file: allocation, key changes, refusals,
// failing and slow peer commands, sweep, resync and the "@vpn" answer.
#include "gateway/vpn_server.h"

#include <gtest/gtest.h>

#include <thread>

#include "protocol/errors.h"
#include "protocol/wg/keys.h"
#include "script_folder.h"

namespace tavro::gateway {
namespace {

// The server key is the encoding of 32 bytes of 0x5e, so every test knows the exact text expected
// in offers.
const std::string SERVER_KEY = wg::encode_key(Bytes(32, 0x5e));

// key_of and identity_of derive a WireGuard key and a client identity from the same seed byte, so
// seed n stands for client n in every test.
std::string key_of(std::uint8_t seed) {
    return wg::encode_key(Bytes(32, seed));
}
Bytes identity_of(std::uint8_t seed) {
    return Bytes(32, seed);
}
// Events name a client by the first 16 hex digits of its identity followed by an ellipsis. For
// example, seed 1 gives sixteen "01" digits and then "…".
std::string id16(std::uint8_t seed) {
    return to_hex(identity_of(seed)).substr(0, 16) + "\u2026";
}

class VpnRegistry : public ::testing::Test {
protected:
    // Each test gets its own folder for the peer script, its log and the store file, so tests
    // share no state.
    test::ScriptFolder folder;
    // Events come from both VpnService and CommandPeerControl through recorder, possibly from
    // several threads at once, as in the concurrent test, so pushes are locked.
    std::mutex events_mutex;
    std::vector<std::string> events;  // "scope|text"
    // This is the fake time returned through options.clock. Tests change it to check the updated
    // stamp of a slot.
    double now = 1000.5;

    // A peer program that logs "$*" and then runs `extra`.
    std::string peer_command(const std::string& extra = {}) {
        // The script appends its arguments to peer.log before running extra, so log() shows every
        // add and remove call in order, even those whose extra then fails.
        auto script =
            folder.script("peer", "echo \"$*\" >> '" + (folder / "peer.log").string() + "'\n" + extra);
        // The path is quoted because CommandPeerControl splits the command text by shell rules, so
        // a space in the folder path stays inside one word.
        return "'" + script.string() + "'";
    }

    EventCallback recorder() {
        return [this](const std::string& scope, const std::string& text) {
            std::lock_guard lock(events_mutex);
            events.push_back(scope + "|" + text);
        };
    }

    // Each call wires a fresh store, recorder and clock into the options. A second call over the
    // same folder opens the same vpn_peers.json, which is how a test reloads the saved state. The
    // timeout limits each run of the peer command.
    std::unique_ptr<VpnService> make(const std::string& subnet, const std::string& command,
                                     double timeout = 15.0, VpnServiceOptions options = {}) {
        options.store = std::make_shared<PeerStore>(folder / "vpn_peers.json");
        options.on_event = recorder();
        options.clock = [this] { return now; };
        return std::make_unique<VpnService>(
            subnet, SERVER_KEY, 51830, std::make_shared<CommandPeerControl>(command, recorder(), timeout),
            std::move(options));
    }

    std::string log() { return folder.read("peer.log"); }

    // A VpnError becomes its message and success becomes "accepted", so refusals compare as
    // strings. Other exception types pass through.
    static std::string refusal(VpnService& vpn, std::uint8_t who, const std::optional<std::string>& key) {
        try {
            vpn.register_peer(identity_of(who), key);
        } catch (const VpnError& e) {
            return e.what();
        }
        return "accepted";
    }
};

TEST_F(VpnRegistry, AllocatesLowestFreeAddressesAndReusesSweptOnes) {
    auto vpn = make("10.8.0.0/24", peer_command());
    EXPECT_EQ(vpn->capacity(), 253u);
    auto first = vpn->register_peer(identity_of(1), key_of(1));
    EXPECT_EQ(first.address, "10.8.0.2");
    EXPECT_EQ(first.server_address, "10.8.0.1");
    EXPECT_EQ(first.server_public_key, SERVER_KEY);
    EXPECT_EQ(first.port, 51830);
    EXPECT_EQ(first.host, "");
    EXPECT_EQ(first.dns_filter, std::nullopt);
    EXPECT_EQ(vpn->register_peer(identity_of(2), key_of(2)).address, "10.8.0.3");

    EXPECT_EQ(vpn->sweep({identity_of(2)}), 1u);
    EXPECT_EQ(vpn->register_peer(identity_of(3), key_of(3)).address, "10.8.0.2");
    EXPECT_EQ(log(), "add " + key_of(1) + " 10.8.0.2\nadd " + key_of(2) + " 10.8.0.3\nremove " + key_of(1) +
                         "\nadd " + key_of(3) + " 10.8.0.2\n");
    EXPECT_EQ(events, (std::vector<std::string>{"vpn|vaga 10.8.0.2 para " + id16(1),
                                                "vpn|vaga 10.8.0.3 para " + id16(2),
                                                "vpn|vaga 10.8.0.2 liberada: " + id16(1) + " sem autorização",
                                                "vpn|vaga 10.8.0.2 para " + id16(3)}));

    // A second registry over the same file sees the same slots.
    auto reloaded = make("10.8.0.0/24", peer_command());
    // The new registry reads the slots only from the store file, so equal peers show that the file
    // holds the whole state.
    EXPECT_EQ(reloaded->peers(), vpn->peers());
}

TEST_F(VpnRegistry, SlashThirtyHoldsOneClient) {
    // A /30 has four addresses: network .0, server .1, one client at .2 and broadcast .3, so a
    // second client is refused.
    auto vpn = make("10.8.0.0/30", peer_command());
    EXPECT_EQ(vpn->capacity(), 1u);
    EXPECT_EQ(vpn->register_peer(identity_of(1), key_of(1)).address, "10.8.0.2");
    EXPECT_EQ(refusal(*vpn, 2, key_of(2)), "servidor lotado; tente mais tarde");
}

// Registering the same key again runs add again and refreshes updated to the clock. A new key
// removes the old one before adding the new one on the same address, and the event marks the key
// as new.
TEST_F(VpnRegistry, SameIdentityKeepsItsAddressAcrossKeyChanges) {
    auto vpn = make("10.8.0.0/24", peer_command());
    vpn->register_peer(identity_of(1), key_of(1));
    now = 2000.0;
    EXPECT_EQ(vpn->register_peer(identity_of(1), key_of(1)).address, "10.8.0.2");
    EXPECT_EQ(vpn->peers().at(0).updated, 2000.0);
    EXPECT_EQ(vpn->register_peer(identity_of(1), key_of(9)).address, "10.8.0.2");
    EXPECT_EQ(log(), "add " + key_of(1) + " 10.8.0.2\nadd " + key_of(1) + " 10.8.0.2\nremove " + key_of(1) +
                         "\nadd " + key_of(9) + " 10.8.0.2\n");
    EXPECT_EQ(events.back(), "vpn|vaga 10.8.0.2 para " + id16(1) + " (chave nova)");
    ASSERT_EQ(vpn->peers().size(), 1u);
    EXPECT_EQ(vpn->peers()[0].key, key_of(9));
}

// Key ownership is checked against stored slots, not against authorization, so identity 1 holds
// its key until a sweep. A missing key, an empty one, one with a trailing newline and one a
// character short all get the same refusal, and none of them is stored.
TEST_F(VpnRegistry, RefusesBadKeysAndKeysOfOtherIdentities) {
    auto vpn = make("10.8.0.0/24", peer_command());
    vpn->register_peer(identity_of(1), key_of(1));
    // Identity 1 is no longer authorized but not yet swept: its key is still taken.
    EXPECT_EQ(refusal(*vpn, 2, key_of(1)), "esta chave já pertence a outro cliente");
    for (const std::optional<std::string>& key :
         {std::optional<std::string>{}, std::optional<std::string>{""},
          std::optional<std::string>{key_of(2) + "\n"},
          std::optional<std::string>{key_of(2).substr(0, 43)}}) {
        EXPECT_EQ(refusal(*vpn, 2, key), "chave WireGuard inválida");
    }
    EXPECT_EQ(vpn->peers().size(), 1u);
}

// The extra script writes two spaces, 300 zeros and two spaces to standard error and exits 1. The
// event shows that output trimmed first and then cut to 200 characters. The store file is never
// created, so a failed add leaves no slot.
TEST_F(VpnRegistry, FailingPeerCommandStoresNothingAndReportsItsErrorOutput) {
    auto vpn = make("10.8.0.0/24", peer_command("printf '  %0300d  ' 0 >&2\nexit 1\n"));
    EXPECT_EQ(refusal(*vpn, 1, key_of(1)), "o servidor de VPN não aplicou a vaga; tente de novo");
    EXPECT_EQ(events,
              (std::vector<std::string>{"vpn|controle do WireGuard saiu 1: " + std::string(200, '0')}));
    EXPECT_TRUE(vpn->peers().empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "vpn_peers.json"));
}

// A peer that sleeps past the 0.3 second limit and a command path that does not exist both give
// one "falhou" event and the same refusal that a non-zero exit gives.
TEST_F(VpnRegistry, SlowOrMissingPeerCommandIsReportedAndRefused) {
    for (const std::string& command :
         {peer_command("exec sleep 60\n"), std::string("/nonexistent/tavrovpn-peer")}) {
        events.clear();
        auto vpn = make("10.8.0.0/24", command, 0.3);
        EXPECT_EQ(refusal(*vpn, 1, key_of(1)), "o servidor de VPN não aplicou a vaga; tente de novo");
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].rfind("vpn|controle do WireGuard falhou: ", 0), 0u) << events[0];
        EXPECT_TRUE(vpn->peers().empty());
    }
}

TEST_F(VpnRegistry, SweepKeepsSlotsWhoseRemovalFails) {
    // The script fails only on remove and only while the refuse file exists.
    auto vpn = make("10.8.0.0/24", peer_command("[ \"$1\" = remove ] && [ -e '" +
                                                (folder / "refuse").string() + "' ] && exit 1\nexit 0\n"));
    vpn->register_peer(identity_of(1), key_of(1));
    vpn->register_peer(identity_of(2), key_of(2));
    folder.write("refuse", "");
    // With every identity unauthorized, both removals fail, so the sweep frees nothing and keeps
    // both slots rather than dropping them from the registry.
    EXPECT_EQ(vpn->sweep({}), 0u);
    EXPECT_EQ(vpn->peers().size(), 2u);
    std::filesystem::remove(folder / "refuse");
    EXPECT_EQ(vpn->sweep({identity_of(2)}), 1u);
    ASSERT_EQ(vpn->peers().size(), 1u);
    EXPECT_EQ(vpn->peers()[0].identity, to_hex(identity_of(2)));
    EXPECT_EQ(PeerStore(folder / "vpn_peers.json").load().size(), 1u);
}

// Deleting the log first leaves only the resync calls in it. Only stored slots whose identity is
// in the set are added again; identity 7 has no slot, so the count is 1.
TEST_F(VpnRegistry, ResyncReappliesAuthorizedSlotsOnly) {
    auto vpn = make("10.8.0.0/24", peer_command());
    vpn->register_peer(identity_of(1), key_of(1));
    vpn->register_peer(identity_of(2), key_of(2));
    std::filesystem::remove(folder / "peer.log");
    EXPECT_EQ(vpn->resync({identity_of(2), identity_of(7)}), 1u);
    EXPECT_EQ(log(), "add " + key_of(2) + " 10.8.0.3\n");
}

TEST_F(VpnRegistry, StoredSlotOutsideTheSubnetKeepsItsAddressAndTakesNothing) {
    PeerMap stored;
    stored[to_hex(identity_of(1))] = {to_hex(identity_of(1)), key_of(1), "10.9.0.5", 1.0};
    PeerStore(folder / "vpn_peers.json").save(stored);
    auto vpn = make("10.8.0.0/30", peer_command());
    EXPECT_EQ(vpn->register_peer(identity_of(1), key_of(1)).address, "10.9.0.5");
    EXPECT_EQ(vpn->register_peer(identity_of(2), key_of(2)).address, "10.8.0.2");
}

TEST_F(VpnRegistry, ConstructionChecks) {
    struct Case {
        std::string subnet, server_key;
        int port;
        std::optional<std::string> dns_filter;
        std::string message;  // empty: any ValueError
    };
    // Host bits set, a prefix over 32, a three-octet address and a DNS filter with a leading-zero
    // octet fail with some ValueError. A /31 and a /32 leave no room for the server and one
    // client, and ports must lie within 1 to 65535.
    const std::vector<Case> cases{
        {"10.8.0.1/24", SERVER_KEY, 51830, {}, ""},
        {"10.8.0.0/33", SERVER_KEY, 51830, {}, ""},
        {"10.8.0/24", SERVER_KEY, 51830, {}, ""},
        {"10.8.0.0/31", SERVER_KEY, 51830, {}, "sub-rede da VPN pequena demais"},
        {"10.8.0.0/32", SERVER_KEY, 51830, {}, "sub-rede da VPN pequena demais"},
        {"10.8.0.0/24", "not-a-key", 51830, {}, "chave pública WireGuard do servidor inválida"},
        {"10.8.0.0/24", SERVER_KEY, 0, {}, "porta da VPN inválida"},
        {"10.8.0.0/24", SERVER_KEY, 65536, {}, "porta da VPN inválida"},
        {"10.8.0.0/24", SERVER_KEY, 51830, std::string("10.8.0.01"), ""},
    };
    for (const auto& c : cases) {
        VpnServiceOptions options;
        options.dns_filter = c.dns_filter;
        options.store = std::make_shared<PeerStore>(folder / "vpn_peers.json");
        try {
            // The peer command is plain "true" because no valid case here should get as far as
            // running it.
            VpnService(c.subnet, c.server_key, c.port, std::make_shared<CommandPeerControl>("true"), options);
            ADD_FAILURE() << "accepted " << c.subnet << " " << c.port;
        } catch (const ValueError& e) {
            if (!c.message.empty()) {
                EXPECT_EQ(e.what(), c.message);
            }
        }
    }
    // The dns_filter and host options are copied into the offer as given.
    VpnServiceOptions filtered;
    filtered.dns_filter = "10.8.0.53";
    filtered.host = "vpn.example";
    auto vpn = make("10.8.0.0/24", peer_command(), 15.0, filtered);
    auto offer = vpn->register_peer(identity_of(1), key_of(1));
    EXPECT_EQ(offer.dns_filter, "10.8.0.53");
    EXPECT_EQ(offer.host, "vpn.example");
}

// Quotes keep a path with a space as one word. Empty or blank text, or an unclosed quote, raises
// ValueError when the object is built.
TEST_F(VpnRegistry, CommandTextIsSplitLikeAShellLine) {
    EXPECT_EQ(CommandPeerControl("sudo -n '/usr/local/sbin/tavrovpn peer'").words(),
              (std::vector<std::string>{"sudo", "-n", "/usr/local/sbin/tavrovpn peer"}));
    for (const char* empty : {"", "   "}) {
        try {
            CommandPeerControl control(empty);
            ADD_FAILURE();
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), "comando de controle do WireGuard vazio");
        }
    }
    EXPECT_THROW(CommandPeerControl("sudo 'open"), ValueError);
}

// Six threads register at once. The test expects six distinct addresses from .2 to .7 and all six
// slots in the store file.
TEST_F(VpnRegistry, ConcurrentRegistrationsGetDistinctAddresses) {
    auto vpn = make("10.8.0.0/24", peer_command());
    std::vector<std::thread> threads;
    for (std::uint8_t who = 1; who <= 6; ++who) {
        threads.emplace_back([&vpn, who] { vpn->register_peer(identity_of(who), key_of(who)); });
    }
    for (auto& t : threads) t.join();
    std::set<std::string> addresses;
    for (const auto& peer : vpn->peers()) addresses.insert(peer.address);
    EXPECT_EQ(addresses, (std::set<std::string>{"10.8.0.2", "10.8.0.3", "10.8.0.4", "10.8.0.5", "10.8.0.6",
                                                "10.8.0.7"}));
    EXPECT_EQ(PeerStore(folder / "vpn_peers.json").load().size(), 6u);
}

// The service is built on the first answer, so each test gets one registry shared by all of its
// requests.
class VpnRequest : public VpnRegistry {
protected:
    std::optional<std::string> answer(std::string_view request, bool authorized = true) {
        if (!vpn) vpn = make("10.8.0.0/24", peer_command());
        return answer_vpn_request(*vpn, as_bytes(request), identity_of(1), "127.0.0.1",
                                  [authorized] { return authorized; });
    }
    std::unique_ptr<VpnService> vpn;
};

// With no filter configured, "dns" here is the server address and "dns_filter" is null; the event
// records the identity, the source address and "ok".
TEST_F(VpnRequest, ValidRequestGetsTheOfferText) {
    auto reply = answer("{\"v\": 1, \"wg_key\": \"" + key_of(1) + "\"}");
    EXPECT_EQ(reply,
              "{\"ok\": true, \"v\": 1, \"address\": \"10.8.0.2\", \"server_address\": \"10.8.0.1\", "
              "\"server_public_key\": \"" +
                  SERVER_KEY +
                  "\", \"host\": \"\", \"port\": 51830, \"dns\": \"10.8.0.1\", \"dns_filter\": null}");
    EXPECT_EQ(events.back(), "vpn|pedido de vaga " + id16(1) + " (127.0.0.1): ok");
}

TEST_F(VpnRequest, BadRequestsGetRefusals) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"\xff", "pedido de VPN inv\\u00e1lido"},
        {"{\"wg_key\": \"\xc3\"}", "pedido de VPN inv\\u00e1lido"},
        {"not json", "pedido de VPN inv\\u00e1lido"},
        {"[1, 2]", "chave WireGuard inv\\u00e1lida"},
        {"{\"v\": 1}", "chave WireGuard inv\\u00e1lida"},
        {"{\"wg_key\": 5}", "chave WireGuard inv\\u00e1lida"},
    };
    for (const auto& [request, error] : cases) {
        EXPECT_EQ(answer(request), "{\"ok\": false, \"error\": \"" + error + "\"}") << request;
    }
    EXPECT_EQ(events.back(), "vpn|pedido de vaga " + id16(1) + " (127.0.0.1): chave WireGuard inválida");
    EXPECT_TRUE(vpn->peers().empty());
}

// An unauthorized identity gets no reply at all, not a refusal, and leaves neither a slot nor an
// event.
TEST_F(VpnRequest, RevokedIdentityGetsNoReplyAndNoSlot) {
    EXPECT_EQ(answer("{\"wg_key\": \"" + key_of(1) + "\"}", false), std::nullopt);
    EXPECT_TRUE(vpn->peers().empty());
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace tavro::gateway
