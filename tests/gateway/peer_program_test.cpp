// The privileged peer program: its own checks of key, address and
// configuration, and its use of wg, here a script that keeps peers in a file
// and answers "wg show <iface> allowed-ips" from it.
#include "gateway/peer_program.h"

#include <gtest/gtest.h>

#include <sstream>

#include "gateway/vpn_server.h"
#include "protocol/errors.h"
#include "protocol/wg/keys.h"
#include "script_folder.h"

namespace tavro::gateway {
namespace {

// Builds a WireGuard key from 32 bytes all equal to seed, so distinct seeds give distinct, valid
// keys.
std::string key_of(std::uint8_t seed) {
    return wg::encode_key(Bytes(32, seed));
}

class PeerProgram : public ::testing::Test {
protected:
    test::ScriptFolder folder;

    // The fake wg logs each argument list to wg.log. If wg-fails exists it prints an error and
    // exits 1. For "set" it drops every state line holding the key ($4), then re-adds
    // "key<TAB>allowed-ips" only when $5 is allowed-ips and wg-forgets is absent. A removal
    // therefore leaves no line. For "show" it prints the state.
    void SetUp() override {
        const std::string state = (folder / "peers").string();
        const std::string calls = (folder / "wg.log").string();
        folder.write("peers", "");
        folder.script("wg", "echo \"$*\" >> '" + calls + "'\n" + "[ -e '" + (folder / "wg-fails").string() +
                                "' ] && { echo 'Unable to modify interface' >&2; exit 1; }\n"
                                "case \"$1\" in\n"
                                "set) key=$4\n"
                                "  grep -v -F \"$key\" '" +
                                state + "' > '" + state +
                                ".new'\n"
                                "  [ \"$5\" = allowed-ips ] && [ ! -e '" +
                                (folder / "wg-forgets").string() +
                                "' ] && printf '%s\\t%s\\n' \"$key\" \"$6\" >> '" + state +
                                ".new'\n"
                                "  mv '" +
                                state + ".new' '" + state +
                                "' ;;\n"
                                "show) cat '" +
                                state +
                                "' ;;\n"
                                "esac\n");
        // The config is written with spaces around "=" and a comment line to show both are
        // accepted. wg points at the fake script.
        write_config("interface = wg-test\nsubnet=10.8.0.0/24\n# comment\nwg=" + (folder / "wg").string() +
                     "\n");
    }

    void write_config(const std::string& text) { folder.write("peer.conf", text); }

    int run(std::vector<std::string> args, bool allowed = true) {
        args.insert(args.begin(), {"--config", (folder / "peer.conf").string()});
        std::ostringstream err;
        int status = run_peer_program(args, err, allowed);
        last_error = err.str();
        return status;
    }

    std::string last_error;
};

// Repeating add or remove returns PEER_OK and leaves a single correct state. The address is stored
// as a /32. The first logged wg call shows the exact command shape.
TEST_F(PeerProgram, AddIsIdempotentAndRemoveLeavesNoPeer) {
    EXPECT_EQ(run({"add", key_of(1), "10.8.0.2"}), PEER_OK) << last_error;
    EXPECT_EQ(run({"add", key_of(1), "10.8.0.2"}), PEER_OK) << last_error;
    EXPECT_EQ(folder.read("peers"), key_of(1) + "\t10.8.0.2/32\n");
    EXPECT_EQ(run({"remove", key_of(1)}), PEER_OK) << last_error;
    EXPECT_EQ(run({"remove", key_of(1)}), PEER_OK) << last_error;
    EXPECT_EQ(folder.read("peers"), "");
    EXPECT_EQ(folder.read("wg.log").substr(0, folder.read("wg.log").find('\n')),
              "set wg-test peer " + key_of(1) + " allowed-ips 10.8.0.2/32");
}

TEST_F(PeerProgram, RefusesArgumentsWithoutRunningWg) {
    const std::vector<std::vector<std::string>> refused{
        {"add", "not-a-key", "10.8.0.2"},
        {"add", key_of(1), "10.9.0.2"},
        {"add", key_of(1), "10.8.0.0"},
        {"add", key_of(1), "10.8.0.1"},
        {"add", key_of(1), "10.8.0.255"},
        {"add", key_of(1), "10.8.0.02"},
        {"add", key_of(1), "10.8.0.2/24"},
        {"add", key_of(1)},
        {"remove", key_of(1), "10.8.0.2"},
        {"remove", "-h"},
        {"show", key_of(1)},
        {},
    };
    // Each gets PEER_USAGE and wg.log stays empty, so every check happens before wg runs.
    for (const auto& args : refused) EXPECT_EQ(run(args), PEER_USAGE) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(folder.read("wg.log"), "");
}

// With allowed false, passing --config alone makes an otherwise valid add a usage error, and wg is
// never run.
TEST_F(PeerProgram, ConfigOptionIsRefusedWhenPrivilegedForSomeoneElse) {
    EXPECT_EQ(run({"add", key_of(1), "10.8.0.2"}, false), PEER_USAGE);
    EXPECT_EQ(folder.read("wg.log"), "");
}

// A failing wg gives PEER_FAILED and its stderr is passed on. With wg-forgets, "set" succeeds but
// "show" lacks the peer. PEER_FAILED here shows that the program confirms the peer after setting
// it.
TEST_F(PeerProgram, WgFailureOrUnconfirmedPeerIsAFailure) {
    folder.write("wg-fails", "");
    EXPECT_EQ(run({"add", key_of(1), "10.8.0.2"}), PEER_FAILED);
    EXPECT_NE(last_error.find("Unable to modify interface"), std::string::npos);
    std::filesystem::remove(folder / "wg-fails");
    folder.write("wg-forgets", "");
    EXPECT_EQ(run({"add", key_of(1), "10.8.0.2"}), PEER_FAILED);
}

// Each text is refused for a different reason. They cover a missing interface, a missing subnet, a
// semicolon in the interface name, an overlong name, a /31 subnet, a subnet with host bits set, an
// unknown "shell" key and a line without "=".
TEST(PeerConfig, RefusesIncompleteOrUnsafeConfiguration) {
    for (const char* text :
         {"subnet=10.8.0.0/24\n", "interface=wg0\n", "interface=wg0;reboot\nsubnet=10.8.0.0/24\n",
          "interface=a-very-long-interface\nsubnet=10.8.0.0/24\n", "interface=wg0\nsubnet=10.8.0.0/31\n",
          "interface=wg0\nsubnet=10.8.0.1/24\n", "interface=wg0\nsubnet=10.8.0.0/24\nshell=/bin/sh\n",
          "interface wg0\n"}) {
        EXPECT_THROW(parse_peer_config(text), ValueError) << text;
    }
    // The minimal valid config falls back to /usr/bin/wg for the wg program.
    auto config = parse_peer_config("interface=wg0\nsubnet=10.8.0.0/24\n");
    EXPECT_EQ(config.interface, "wg0");
    EXPECT_EQ(config.subnet.prefix, 24);
    EXPECT_EQ(config.wg, "/usr/bin/wg");
}

// The registry driving the built program end to end.
TEST_F(PeerProgram, RegistryDrivesTheBuiltProgram) {
    // TAVRO_BINARY_DIR is supplied by the build. The test skips rather than fails when the program
    // has not been built.
    const std::filesystem::path program = std::filesystem::path(TAVRO_BINARY_DIR) / "src/cli/tavrovpn-peer";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "tavrovpn-peer not built at " << program;
    const std::string command =
        "'" + program.string() + "' --config '" + (folder / "peer.conf").string() + "'";
    VpnServiceOptions options;
    options.store = std::make_shared<PeerStore>(folder / "vpn_peers.json");
    // CommandPeerControl runs the quoted command line, so each registry change reaches the fake wg
    // through the real program.
    VpnService vpn("10.8.0.0/24", key_of(0x5e), 51830, std::make_shared<CommandPeerControl>(command),
                   options);
    EXPECT_EQ(vpn.register_peer(Bytes(32, 1), key_of(1)).address, "10.8.0.2");
    vpn.register_peer(Bytes(32, 1), key_of(2));
    EXPECT_EQ(folder.read("peers"), key_of(2) + "\t10.8.0.2/32\n");
    EXPECT_EQ(vpn.sweep({}), 1u);
    EXPECT_EQ(folder.read("peers"), "");
}

}  // namespace
}  // namespace tavro::gateway
