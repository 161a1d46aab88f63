// Share links: exact encoding, round trip, size limit and damaged links.
#include "storage/share_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/base64.h"
#include "protocol/errors.h"

namespace tavro::storage {
namespace {

using Json = nlohmann::ordered_json;

// Includes a multibyte UTF-8 name, a 64-character server_pub and one forward; the id "abc123" lets
// tests check that ids are dropped.
Json sample_profile() {
    return Json::parse(R"({
        "id": "abc123", "name": "Produção ✓", "host": "gw.example.org", "spa_port": 51820,
        "tunnel_port": 51821, "server_pub": ")" +
                       std::string(64, 'c') + R"(", "mode": "servicos",
        "forwards": [{"target": "db", "local_port": 5432, "label": "Banco", "web": true}]})");
}

// Builds a link from arbitrary text without validating a profile, so the decoder's handling of bad
// JSON can be exercised.
std::string link_for_text(const std::string& json) {
    return std::string(SHARE_PREFIX) + base64::encode(as_bytes(json), base64::Alphabet::url_safe, false);
}

// Returns the ValueError message, or "(accepted)" when decoding succeeds; any other exception type
// escapes and fails the test.
std::string error_of(std::string_view link) {
    try {
        profile_from_share_link(link);
    } catch (const ValueError& e) {
        return e.what();
    }
    return "(accepted)";
}

// The payload must contain no '=', '+' or '/'. The decoded JSON is compact, has no id, keeps input
// key order and carries non-ASCII text as raw UTF-8 rather than escapes.
TEST(ShareLink, CarriesCompactUtf8JsonWithoutIdOrPadding) {
    const std::string link = profile_share_link(sample_profile());
    ASSERT_TRUE(link.starts_with(SHARE_PREFIX));
    const std::string payload = link.substr(SHARE_PREFIX.size());
    EXPECT_EQ(payload.find_first_of("=+/"), std::string::npos);

    const auto bytes = base64::decode(payload, base64::Alphabet::url_safe, base64::Padding::optional);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(
        to_string(*bytes),
        R"({"name":"Produção ✓","host":"gw.example.org","spa_port":51820,"tunnel_port":51821,"server_pub":")" +
            std::string(64, 'c') +
            R"(","mode":"servicos","forwards":[{"target":"db","local_port":5432,"label":"Banco","web":true}]})");
}

TEST(ShareLink, RoundTripKeepsEverythingButTheId) {
    const Json original = validate_profile(sample_profile());
    // Surrounding spaces, tabs and newlines are trimmed before the prefix check.
    const Json decoded = profile_from_share_link("  \n" + profile_share_link(original) + " \t");
    EXPECT_NE(decoded["id"], original["id"]);
    EXPECT_EQ(decoded["id"].get<std::string>().size(), 32u);
    // Ids are removed from both copies so every other field can be compared whole.
    Json without_ids[2] = {decoded, original};
    for (auto& profile : without_ids) profile.erase("id");
    EXPECT_EQ(without_ids[0], without_ids[1]);
}

TEST(ShareLink, IgnoresAnIdInsideTheLink) {
    // Even when the link carries an id, the decoder assigns a fresh one.
    Json with_id = serializable(validate_profile(sample_profile()));
    const Json decoded = profile_from_share_link(link_for_text(with_id.dump()));
    EXPECT_NE(decoded["id"], "abc123");
}

TEST(ShareLink, PayloadLimitIsCountedInCharacters) {
    const std::string at_limit(MAX_SHARE_PAYLOAD, 'A');
    // Exactly MAX_SHARE_PAYLOAD characters passes the size check and fails later as non-JSON. One
    // more character fails the size check, which therefore runs before decoding.
    EXPECT_EQ(error_of(std::string(SHARE_PREFIX) + at_limit), "link de perfil corrompido");
    EXPECT_EQ(error_of(std::string(SHARE_PREFIX) + at_limit + "A"), "link grande demais");
}

TEST(ShareLink, RefusesForeignAndDamagedLinks) {
    // The prefix match is case-sensitive. A single base64 character cannot form a byte. The empty
    // object parses but fails profile validation, which lists the missing fields alphabetically.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://example.org/perfil/abc", "não é um link tavrovpn://perfil/"},
        {"TAVROVPN://perfil/e30", "não é um link tavrovpn://perfil/"},
        {"", "não é um link tavrovpn://perfil/"},
        {"tavrovpn://perfil/", "link de perfil corrompido"},
        {"tavrovpn://perfil/!!!!", "link de perfil corrompido"},
        {"tavrovpn://perfil/A", "link de perfil corrompido"},
        {link_for_text("[1]"), "link de perfil corrompido"},
        {link_for_text("{\"name\": "), "link de perfil corrompido"},
        {link_for_text("{\"name\": \"\xff\"}"), "link de perfil corrompido"},
        {link_for_text("{}"), "perfil 0: campos ausentes: host, name, server_pub, spa_port, tunnel_port"},
    };
    for (const auto& [link, message] : cases) EXPECT_EQ(error_of(link), message) << link;
}

// Encoding validates first, so a host containing a space is refused before any link is built.
TEST(ShareLink, EncodingValidatesFirst) {
    Json bad = sample_profile();
    bad["host"] = "two words";
    EXPECT_THROW(profile_share_link(bad), ValueError);
}

}  // namespace
}  // namespace tavro::storage
