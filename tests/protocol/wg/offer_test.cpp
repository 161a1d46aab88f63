// The VPN slot exchange: reply validation, request and reply texts, IPv4
// parsing and the WireGuard configuration text.
#include "protocol/wg/offer.h"

#include <gtest/gtest.h>

#include "protocol/errors.h"

namespace tavro::wg {
namespace {

using Json = nlohmann::json;

// parse_offer copies this text unchanged into the first field of the record.
constexpr const char* CLIENT_PRIVATE = "dwfdEzIKpN08UxAdMmUyMz8GB5lxoQdroFr5aF10XLh=";
constexpr const char* SERVER_PUBLIC = "3p7bfXt9wbTTW2HC7OQ1Nz+DQ8hbeGdNrfx+FG+IK08=";
// The profile's gateway host, used for the endpoint when the reply's host is empty, null or
// absent.
constexpr const char* PROFILE_HOST = "203.0.113.7";

// Runs the action and returns the ValueError text, or "<accepted>" when nothing is thrown. Any
// other exception type propagates and fails the test.
std::string refusal_of(auto&& action) {
    try {
        action();
    } catch (const ValueError& e) {
        return e.what();
    }
    return "<accepted>";
}

class OfferTest : public ::testing::Test {
protected:
    // Baseline reply that parses; each test edits members of this fixture copy. host is empty so
    // the endpoint falls back to the profile host, and dns_filter differs from dns so the ad-block
    // choice can be seen.
    Json reply = {{"ok", true},
                  {"v", 1},
                  {"address", "10.8.0.2"},
                  {"server_address", "10.8.0.1"},
                  {"server_public_key", SERVER_PUBLIC},
                  {"host", ""},
                  {"port", 51830},
                  {"dns", "10.8.0.1"},
                  {"dns_filter", "10.8.0.53"}};

    // With the defaults this is a plain parse, without ad-block, against the profile host.
    TunnelConfig parse(bool ad_block = false, std::string_view gateway_host = PROFILE_HOST) const {
        return parse_offer(reply, CLIENT_PRIVATE, gateway_host, ad_block);
    }
    std::string refusal(bool ad_block = false) const {
        return refusal_of([&] { parse(ad_block); });
    }
};

TEST_F(OfferTest, GoodReplyGivesTheFullRecord) {
    EXPECT_EQ(parse(), (TunnelConfig{CLIENT_PRIVATE, "10.8.0.2", SERVER_PUBLIC, "203.0.113.7:51830",
                                     "10.8.0.1", "10.8.0.1"}));
}

// A non-empty reply host wins over the profile host. IPv6 literals from either source get
// brackets, so "2001:db8::1" with port 51830 becomes "[2001:db8::1]:51830".
TEST_F(OfferTest, EndpointFromReplyHostOrProfileHost) {
    const struct {
        Json host;  // discarded: member left out
        const char* gateway_host;
        const char* endpoint;
    } cases[] = {
        {"", "203.0.113.7", "203.0.113.7:51830"},
        {"", "2001:db8::1", "[2001:db8::1]:51830"},
        {nullptr, "gw.example.org", "gw.example.org:51830"},
        {Json(Json::value_t::discarded), "gw.example.org", "gw.example.org:51830"},
        {"vpn.example.org", "203.0.113.7", "vpn.example.org:51830"},
        {"fd00::1", "203.0.113.7", "[fd00::1]:51830"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        // The fixture reply is not reset between rows, so every row either sets the host or
        // removes it.
        if (c.host.is_discarded()) {
            reply.erase("host");
        } else {
            reply["host"] = c.host;
        }
        EXPECT_EQ(parse(false, c.gateway_host).endpoint, c.endpoint);
    }
}

// The filter address replaces dns only when ad_block is true and dns_filter is a non-empty string.
// A null, empty or absent filter falls back to dns.
TEST_F(OfferTest, DnsFollowsAdBlockChoice) {
    const struct {
        bool ad_block;
        Json dns_filter;
        const char* dns;
    } cases[] = {
        {true, "10.8.0.53", "10.8.0.53"}, {false, "10.8.0.53", "10.8.0.1"}, {true, nullptr, "10.8.0.1"},
        {true, "", "10.8.0.1"},           {false, nullptr, "10.8.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ad_block ? "ad_block " : "plain ") + c.dns_filter.dump());
        // Null is stored as a JSON null member, unlike the erase after the loop that removes the
        // member altogether.
        reply["dns_filter"] = c.dns_filter;
        EXPECT_EQ(parse(c.ad_block).dns, c.dns);
    }
    reply.erase("dns_filter");
    EXPECT_EQ(parse(true).dns, "10.8.0.1");
}

// One change to the good reply per row, and the exact message it must give.
TEST_F(OfferTest, RefusalsCarryTheirMessage) {
    // Only the boolean true passes "ok", so 1 and "true" are refused. The port must be an integer
    // from 1 to 65535, so a string, a float, a bool or an out-of-range number fails. A host
    // containing a space, a line feed or a non-breaking space is refused. Address members must be
    // strings: an integer, null or array gives the generic address message, without IPv4 fault
    // details.
    const struct {
        const char* member;
        Json value;  // discarded: member removed
        const char* message;
    } cases[] = {
        {"ok", false, "o servidor recusou a vaga na VPN"},
        {"ok", Json(Json::value_t::discarded), "o servidor recusou a vaga na VPN"},
        {"ok", 1, "o servidor recusou a vaga na VPN"},
        {"ok", "true", "o servidor recusou a vaga na VPN"},
        {"server_public_key", "-" + std::string(SERVER_PUBLIC).substr(1),
         "chave do servidor de VPN inválida"},
        {"server_public_key", 5, "chave do servidor de VPN inválida"},
        {"server_public_key", Json(Json::value_t::discarded), "chave do servidor de VPN inválida"},
        {"port", "51830", "porta da VPN inválida"},
        {"port", 0, "porta da VPN inválida"},
        {"port", 65536, "porta da VPN inválida"},
        {"port", -1, "porta da VPN inválida"},
        {"port", 51830.0, "porta da VPN inválida"},
        {"port", true, "porta da VPN inválida"},
        {"port", Json(Json::value_t::discarded), "porta da VPN inválida"},
        {"host", "vpn example", "endereço da VPN inválido"},
        {"host", "1.2.3.4\nPostUp = x", "endereço da VPN inválido"},
        {"host", "vpn\u00a0example", "endereço da VPN inválido"},
        {"host", 7, "endereço da VPN inválido"},
        {"dns", 167772161, "endereço inválido"},
        {"dns", Json(Json::value_t::discarded), "endereço inválido"},
        {"address", nullptr, "endereço inválido"},
        {"server_address", Json::array({"10.8.0.1"}), "endereço inválido"},
    };
    for (const auto& c : cases) {
        // Absent members are traced as "<absent>" because the discarded sentinel has no useful
        // dump.
        SCOPED_TRACE(std::string(c.member) + " = " + (c.value.is_discarded() ? "<absent>" : c.value.dump()));
        // The reply is restored after each row, so exactly one member differs from the good
        // baseline.
        const Json saved = reply;
        if (c.value.is_discarded()) {
            reply.erase(c.member);
        } else {
            reply[c.member] = c.value;
        }
        EXPECT_EQ(refusal(), c.message);
        reply = saved;
    }
}

// When ok is false, a non-empty string error is passed through as the refusal text, while an
// empty, numeric or null error gives the generic refusal. A reply that is not a JSON object is
// refused before any member is read.
TEST_F(OfferTest, GatewayErrorTextWinsWhenRefused) {
    reply = {{"ok", false}, {"error", "servidor lotado; tente mais tarde"}};
    EXPECT_EQ(refusal(), "servidor lotado; tente mais tarde");
    for (const Json& error : {Json(""), Json(5), Json(nullptr)}) {
        reply["error"] = error;
        EXPECT_EQ(refusal(), "o servidor recusou a vaga na VPN");
    }
    for (const Json& not_object : {Json::array(), Json("ok"), Json(nullptr), Json(1)}) {
        EXPECT_EQ(refusal_of([&] { parse_offer(not_object, CLIENT_PRIVATE, PROFILE_HOST, false); }),
                  "resposta do servidor inválida");
    }
}

// With an empty reply host the profile host is validated too, so an empty profile host or one
// containing a space is refused with the host message.
TEST_F(OfferTest, EmptyHostWithoutUsableProfileHostRefused) {
    for (const char* gateway_host : {"", "bad host"}) {
        EXPECT_EQ(refusal_of([&] { parse(false, gateway_host); }), "endereço da VPN inválido");
    }
}

// Three faults are set, then cleared one at a time, which shows the order: server key first, then
// port, then addresses. A later fault is never reported while an earlier one remains.
TEST_F(OfferTest, ChecksRunInOrder) {
    reply["port"] = "x";
    reply["dns"] = 1;
    reply["server_public_key"] = "";
    EXPECT_EQ(refusal(), "chave do servidor de VPN inválida");
    reply["server_public_key"] = SERVER_PUBLIC;
    EXPECT_EQ(refusal(), "porta da VPN inválida");
    reply["port"] = 1;
    EXPECT_EQ(refusal(), "endereço inválido");
}

TEST_F(OfferTest, FilterAddressValidatedOnlyWhenUsed) {
    reply["dns_filter"] = "10.8.0.053";
    EXPECT_EQ(parse(false).dns, "10.8.0.1");
    EXPECT_NE(refusal(true).find("zeros à esquerda"), std::string::npos);
}

TEST(Ipv4, AcceptsCanonicalDottedQuads) {
    for (const char* text : {"0.0.0.0", "10.8.0.1", "255.255.255.255", "192.168.100.9"}) {
        EXPECT_EQ(ipv4(text), text);
    }
}

// "1000.0.0.1" is reported as too many digits, not as above 255, so digit count is checked before
// value. "::1" has no dots and fails the four-number count. Non-string JSON gets the generic
// address message, without the IPv4 prefix.
TEST(Ipv4, RefusalNamesTheFault) {
    const struct {
        Json value;
        const char* fault;
    } cases[] = {
        {"10.8.0.01", "zeros à esquerda"},
        {"00.8.0.1", "zeros à esquerda"},
        {"10.8.0", "4 números"},
        {"10.8.0.1.5", "4 números"},
        {"10.8..1", "número vazio"},
        {"10.8.0.", "número vazio"},
        {"256.0.0.1", "acima de 255"},
        {"1000.0.0.1", "mais de 3 dígitos"},
        {"10.8.0.+1", "dígitos decimais"},
        {" 10.8.0.1", "dígitos decimais"},
        {"10.8.0.1\n", "dígitos decimais"},
        {"", "vazio"},
        {"::1", "4 números"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        const std::string message = refusal_of([&] { ipv4(c.value); });
        // rfind from position 0 can only match at the start, so this checks that the message
        // begins with the prefix.
        EXPECT_EQ(message.rfind("endereço IPv4 inválido ", 0), 0u) << message;
        EXPECT_NE(message.find(c.fault), std::string::npos) << message;
    }
    for (const Json& not_text : {Json(167772161), Json(nullptr), Json(true), Json::object()}) {
        EXPECT_EQ(refusal_of([&] { ipv4(not_text); }), "endereço inválido");
    }
}

// A part of 1000 digits plus a line feed must give a message under 150 characters with no raw line
// break. This means the echoed input is cut short and escaped.
TEST(Ipv4, HostileTextIsQuotedEscapedAndShort) {
    const std::string message = refusal_of([] { ipv4(std::string(1000, '9') + "\n"); });
    EXPECT_LT(message.size(), 150u);
    EXPECT_EQ(message.find('\n'), std::string::npos);
}

class TunnelConfigTest : public ::testing::Test {
protected:
    // Same six values as the good parse of the baseline reply.
    TunnelConfig config{CLIENT_PRIVATE,      "10.8.0.2", SERVER_PUBLIC,
                        "203.0.113.7:51830", "10.8.0.1", "10.8.0.1"};
};

// The text has a fixed line order, the client address as a /32, routes for all of IPv4 and IPv6,
// and a 25-second keepalive. A single blank line separates the two sections.
TEST_F(TunnelConfigTest, ConfigurationTextIsExact) {
    EXPECT_EQ(config.to_conf(),
              "[Interface]\n"
              "PrivateKey = dwfdEzIKpN08UxAdMmUyMz8GB5lxoQdroFr5aF10XLh=\n"
              "Address = 10.8.0.2/32\n"
              "DNS = 10.8.0.1\n"
              "\n"
              "[Peer]\n"
              "PublicKey = 3p7bfXt9wbTTW2HC7OQ1Nz+DQ8hbeGdNrfx+FG+IK08=\n"
              "Endpoint = 203.0.113.7:51830\n"
              "AllowedIPs = 0.0.0.0/0, ::/0\n"
              "PersistentKeepalive = 25\n");
}

// The fingerprint is a 64-hex-digit value that repeats for the same record. Changing the DNS line
// or the private key gives a different value.
TEST_F(TunnelConfigTest, FingerprintIsStableAndFollowsEveryLine) {
    EXPECT_EQ(config.fingerprint(), "def0c7ab06eed01e2aaf9b8f2fe1eff0726f3c934e09b4c2bd511f54de5a73b9");
    EXPECT_EQ(config.fingerprint(), config.fingerprint());
    TunnelConfig filtered = config;
    filtered.dns = "10.8.0.53";
    EXPECT_EQ(filtered.fingerprint(), "c76552beeaa0165fef80747e3781d2327d864dfd08c8b8f948745f3e9ecde78a");
    TunnelConfig other_key = config;
    other_key.private_key = SERVER_PUBLIC;
    EXPECT_NE(other_key.fingerprint(), config.fingerprint());
}

// The request is one JSON line with a space after each colon and comma. A malformed key throws the
// key-shape message instead of producing text.
TEST(VpnMessages, RequestText) {
    EXPECT_EQ(build_vpn_request(SERVER_PUBLIC),
              R"({"v": 1, "wg_key": "3p7bfXt9wbTTW2HC7OQ1Nz+DQ8hbeGdNrfx+FG+IK08="})");
    EXPECT_EQ(refusal_of([] { build_vpn_request("not a key"); }), "chave WireGuard inválida");
}

// Member order and spacing of the reply are fixed. Parsing it back with ad-block on gives the
// filter as DNS and, because host is empty, the profile host as the endpoint.
TEST(VpnMessages, ReplyTextsAndRoundTrip) {
    VpnSlotOffer offer{"10.8.0.2", "10.8.0.1", SERVER_PUBLIC, "", 51830, "10.8.0.53"};
    const std::string text = build_vpn_reply(offer);
    EXPECT_EQ(
        text,
        R"({"ok": true, "v": 1, "address": "10.8.0.2", "server_address": "10.8.0.1", )"
        R"("server_public_key": "3p7bfXt9wbTTW2HC7OQ1Nz+DQ8hbeGdNrfx+FG+IK08=", "host": "", "port": 51830, )"
        R"("dns": "10.8.0.1", "dns_filter": "10.8.0.53"})");
    const TunnelConfig config = parse_offer(Json::parse(text), CLIENT_PRIVATE, PROFILE_HOST, true);
    EXPECT_EQ(config.dns, "10.8.0.53");
    EXPECT_EQ(config.endpoint, "203.0.113.7:51830");

    // Without a filter the member is still written, as null, which parse_offer treats as no
    // filter.
    offer.dns_filter.reset();
    EXPECT_NE(build_vpn_reply(offer).find(R"("dns_filter": null})"), std::string::npos);
    EXPECT_EQ(build_vpn_refusal(ERROR_SERVER_FULL),
              R"({"ok": false, "error": "servidor lotado; tente mais tarde"})");
    EXPECT_EQ(build_vpn_refusal(ERROR_INVALID_KEY),
              R"({"ok": false, "error": "chave WireGuard inv\u00e1lida"})");
}

// build_vpn_reply throws ValueError for each of these faults, including a bad filter that a client
// only checks when ad-block is on.
TEST(VpnMessages, ReplyBuilderRefusesOffersClientsWouldReject) {
    const VpnSlotOffer good{"10.8.0.2", "10.8.0.1", SERVER_PUBLIC, "vpn.example.org", 51830, std::nullopt};
    const struct {
        const char* why;
        void (*spoil)(VpnSlotOffer&);
    } cases[] = {
        {"key", [](VpnSlotOffer& o) { o.server_public_key = "x"; }},
        {"port", [](VpnSlotOffer& o) { o.port = 70000; }},
        {"host", [](VpnSlotOffer& o) { o.host = "a b"; }},
        {"address", [](VpnSlotOffer& o) { o.address = "10.8.0.02"; }},
        {"filter", [](VpnSlotOffer& o) { o.dns_filter = "x"; }},
    };
    EXPECT_NO_THROW(build_vpn_reply(good));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        VpnSlotOffer offer = good;
        c.spoil(offer);
        EXPECT_THROW(build_vpn_reply(offer), ValueError);
    }
}

}  // namespace
}  // namespace tavro::wg
