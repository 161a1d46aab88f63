/*
 * Tests for the gateway's server settings. apply_setting parses one key and value into a
 * ServerConfig, load_config_file feeds it each line of a file, describe_config writes the settings
 * back out as text, and check_config decides whether the result has anything to serve. The cases
 * show that dashes and underscores name the same key, that values are trimmed, and that a repeated
 * target key appends. Errors are ValueError carrying the key and the raw value, with the file path
 * and line number put in front when they come from a file.
 */
#include "gateway/server_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "protocol/errors.h"

namespace tavro::gateway {
namespace {

TEST(ServerConfig, FlagsAndFileKeysShareOneTable) {
    ServerConfig c;
    apply_setting(c, "tunnel-port", "6000");
    apply_setting(c, "spa_port", " 6001 ");
    apply_setting(c, "respond-to-denied-spa", "yes");
    apply_setting(c, "spa_rate", "2.5");
    // The target value takes a bracketed IPv6 host and stores it without brackets, while
    // describe_config prints the bracketed form back.
    apply_setting(c, "target", "db=[::1]:5432");
    apply_setting(c, "target", "web=127.0.0.1:80");
    EXPECT_EQ(c.tunnel_port, 6000);
    EXPECT_EQ(c.spa_port, 6001);
    EXPECT_TRUE(c.respond_to_denied_spa);
    EXPECT_DOUBLE_EQ(c.spa_rate, 2.5);
    ASSERT_EQ(c.targets.size(), 2u);
    EXPECT_EQ(c.targets[0].host, "::1");
    EXPECT_NE(describe_config(c).find("target = db=[::1]:5432\n"), std::string::npos);
}

TEST(ServerConfig, RefusesBadValuesWithTheirKey) {
    struct Case {
        const char* key;
        const char* value;
        const char* message;
    };
    const Case cases[] = {
        {"nope", "1", "opção desconhecida: nope"},
        {"tunnel_port", "70000", "valor inválido para tunnel_port: '70000'"},
        {"tunnel_port", "12x", "valor inválido para tunnel_port: '12x'"},
        {"spa_rate", "0", "valor inválido para spa_rate: '0'"},
        {"bind_source_ip", "maybe", "valor inválido para bind_source_ip: 'maybe'"},
        {"firewall", "iptables", "valor inválido para firewall: 'iptables'"},
        {"vpn_wg_public_key", "short=", "valor inválido para vpn_wg_public_key: 'short='"},
    };
    for (const auto& tc : cases) {
        ServerConfig c;
        try {
            apply_setting(c, tc.key, tc.value);
            ADD_FAILURE() << tc.key << " accepted " << tc.value;
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), tc.message);
        }
    }
}

TEST(ServerConfig, FileErrorsNameTheLine) {
    const auto path = std::filesystem::temp_directory_path() / "tavro-server-config-test.conf";
    {
        std::ofstream out(path);
        // The bad value is on the fifth line. The comment line, the blank line and the trailing
        // "#" comment are skipped, and the lines before the failure stay applied, as the checks
        // after the catch show.
        out << "# comment\nhost = ::\n\ntarget = a=127.0.0.1:1  # trailing comment\nmax_tunnels = zero\n";
    }
    ServerConfig c;
    try {
        load_config_file(c, path);
        ADD_FAILURE() << "bad line accepted";
    } catch (const ValueError& e) {
        EXPECT_EQ(std::string(e.what()), path.string() + ":5: valor inválido para max_tunnels: 'zero'");
    }
    EXPECT_EQ(c.host, "::");
    ASSERT_EQ(c.targets.size(), 1u);
    std::filesystem::remove(path);
}

TEST(ServerConfig, NeedsSomethingToServe) {
    ServerConfig c;
    EXPECT_THROW(check_config(c), ValueError);
    // A subnet alone still fails the check until a server key is present. Forty-three base64
    // characters plus "=" is the length of an encoded 32-byte key.
    c.vpn_subnet = "10.8.0.0/24";
    EXPECT_THROW(check_config(c), ValueError);  // no WireGuard key
    c.vpn_wg_public_key = std::string(43, 'A') + "=";
    EXPECT_NO_THROW(check_config(c));
}

}  // namespace
}  // namespace tavro::gateway
