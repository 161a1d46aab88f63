// The nftables back-end against the real kernel: a private network namespace
// holds the gateway side (listener and ruleset), a second one plays the remote
// host across a veth pair. Nothing touches the host's own network.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <optional>
#include <thread>

#include "gateway/nftables_firewall.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "protocol/errors.h"

namespace tavro::gateway {
namespace {

constexpr const char* GATEWAY_IP = "10.213.77.1";
constexpr const char* REMOTE_IP = "10.213.77.2";
constexpr std::uint16_t TUNNEL_PORT = 51821;

bool run_ok(const std::vector<std::string>& argv) {
    try {
        return platform::run_process(argv, {}, 20.0).exit_status == 0;
    } catch (const Error&) {
        return false;
    }
}

// Runs `work` on a fresh thread that has entered namespace `name`; the
// caller's thread never changes namespace.
void in_namespace(const std::string& name, const std::function<void()>& work) {
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            const std::string path = "/var/run/netns/" + name;
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) throw OsError("open " + path);
            const int rc = ::setns(fd, CLONE_NEWNET);
            ::close(fd);
            if (rc != 0) throw OsError("setns " + name);
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

// Two namespaces joined by a veth pair; both removed on every path.
class NamespacePair {
public:
    NamespacePair()
        : gateway_("tavro-gw-" + std::to_string(::getpid())),
          remote_("tavro-rh-" + std::to_string(::getpid())) {}
    ~NamespacePair() {
        run_ok({"ip", "netns", "del", gateway_});
        run_ok({"ip", "netns", "del", remote_});
    }
    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;

    bool create() {
        return run_ok({"ip", "netns", "add", gateway_}) && run_ok({"ip", "netns", "add", remote_}) &&
               run_ok({"ip", "link", "add", "tvgw0", "netns", gateway_, "type", "veth", "peer", "name",
                       "tvrh0", "netns", remote_}) &&
               configure(gateway_, "tvgw0", GATEWAY_IP) && configure(remote_, "tvrh0", REMOTE_IP);
    }

    const std::string& gateway() const { return gateway_; }
    const std::string& remote() const { return remote_; }

private:
    static bool configure(const std::string& ns, const std::string& link, const std::string& ip) {
        return run_ok({"ip", "-n", ns, "addr", "add", ip + "/24", "dev", link}) &&
               run_ok({"ip", "-n", ns, "link", "set", link, "up"}) &&
               run_ok({"ip", "-n", ns, "link", "set", "lo", "up"});
    }

    std::string gateway_;
    std::string remote_;
};

// nft run inside the gateway namespace.
platform::ProcessRunner runner_in(const std::string& ns) {
    return [ns](const std::vector<std::string>& argv, const std::string& input, double timeout) {
        std::vector<std::string> wrapped{"ip", "netns", "exec", ns};
        wrapped.insert(wrapped.end(), argv.begin(), argv.end());
        return platform::run_process(wrapped, input, timeout);
    };
}

// Whether a TCP handshake from the remote host completes: false when it is
// left unanswered (dropped); a refusal would be a ConnectionError and fail the test.
bool remote_can_connect(const NamespacePair& pair) {
    bool connected = false;
    in_namespace(pair.remote(), [&] {
        try {
            platform::Socket::connect_tcp(GATEWAY_IP, TUNNEL_PORT, 1.0);
            connected = true;
        } catch (const TimeoutError&) {
            connected = false;
        }
    });
    return connected;
}

TEST(NftablesKernel, TunnelPortIsSilentUntilAllowedAndTeardownRemovesTheTable) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to create network namespaces";
    if (!platform::program_on_path("ip") || !platform::program_on_path("nft"))
        GTEST_SKIP() << "needs the ip and nft programs";
    NamespacePair pair;
    if (!pair.create()) GTEST_SKIP() << "network namespaces cannot be created here";

    std::optional<platform::Socket> listener;
    in_namespace(pair.gateway(), [&] { listener = platform::Socket::listen_tcp(GATEWAY_IP, TUNNEL_PORT); });
    ASSERT_TRUE(remote_can_connect(pair)) << "the namespaces are not connected";

    NftablesFirewall firewall(TUNNEL_PORT, "tavrovpn", "nft", runner_in(pair.gateway()));
    firewall.setup();
    EXPECT_FALSE(remote_can_connect(pair));

    firewall.allow(REMOTE_IP, 60);
    EXPECT_TRUE(remote_can_connect(pair));
    firewall.allow(std::string("::ffff:") + REMOTE_IP, 60);  // renewal of the same element
    EXPECT_TRUE(remote_can_connect(pair));

    firewall.revoke(REMOTE_IP);
    EXPECT_FALSE(remote_can_connect(pair));
    EXPECT_NO_THROW(firewall.revoke(REMOTE_IP));

    firewall.teardown();
    auto tables =
        platform::run_process({"ip", "netns", "exec", pair.gateway(), "nft", "list", "tables"}, {}, 20.0);
    EXPECT_EQ(tables.exit_status, 0);
    EXPECT_EQ(tables.out.find("tavrovpn"), std::string::npos);
    EXPECT_TRUE(remote_can_connect(pair));
    EXPECT_NO_THROW(firewall.teardown());
}

}  // namespace
}  // namespace tavro::gateway
