// The gateway server program end to end: configured on its command line,
// administered with its own commands, used by a scripted client.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gateway_support.h"
#include "platform/process.h"
#include "storage/identity_keys.h"
#include "temp_home.h"

namespace tavro::gateway {
namespace {

using namespace testing;

// Absolute path of the gateway program under the build directory; both admin and RunningGateway
// start this same binary.
const std::string PROGRAM = std::string(TAVRO_BINARY_DIR) + "/src/cli/tavrovpn-gateway";

// Runs the program once with `words` after the program name and waits for it to finish, giving
// back the ProcessResult whose exit_status and err the tests check.
platform::ProcessResult admin(const std::vector<std::string>& words) {
    std::vector<std::string> argv{PROGRAM};
    argv.insert(argv.end(), words.begin(), words.end());
    return platform::run_process(argv, "", 30.0);
}

// "tavrovpn-gateway run …" as a child whose standard output we read line by line.
class RunningGateway {
public:
    // Forks a child whose standard output is the write end of a pipe, then execs "PROGRAM run"
    // followed by `options`; the parent keeps only the read end, wrapped as a stdio stream for
    // line_with.
    explicit RunningGateway(const std::vector<std::string>& options) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::vector<std::string> words{PROGRAM, "run"};
            words.insert(words.end(), options.begin(), options.end());
            std::vector<char*> argv;
            // execv needs mutable char pointers; they point into `words`, which stays alive until
            // execv replaces the process image.
            for (auto& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            execv(PROGRAM.c_str(), argv.data());
            // Reached only when execv failed: _exit leaves at once without running the parent's
            // atexit handlers or flushing stdio buffers copied by fork, and stop then reports 127.
            _exit(127);
        }
        // The parent must drop its copy of the write end, or fgets would never see end of file
        // after the child exits.
        close(fds[1]);
        out_ = fdopen(fds[0], "r");
    }
    ~RunningGateway() { stop(); }

    // Reads lines until one contains `needle` (or the program ends).
    std::string line_with(const std::string& needle) {
        char buf[4096];
        // Every line read is kept in lines_, including those before the match; fgets splits lines
        // longer than 4095 characters, and end of file or a closed stream yields an empty string.
        while (out_ != nullptr && std::fgets(buf, sizeof buf, out_) != nullptr) {
            std::string line(buf);
            lines_.push_back(line);
            if (line.find(needle) != std::string::npos) return line;
        }
        return {};
    }

    // Can be called repeatedly: once the child has been reaped, pid_ is -1 and the stored status
    // is returned, so the destructor's call after a test's own stop does nothing more.
    int stop() {
        if (pid_ <= 0) return status_;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        if (out_ != nullptr) std::fclose(out_);
        out_ = nullptr;
        // A child ended by a signal gives -1, so expecting 0 checks that the program handles
        // SIGTERM and exits on its own.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    int status_ = -1;
    std::vector<std::string> lines_;
};

// Reads the number that follows `marker`. Example: for "SPA udp: 40123 ..." and marker "SPA udp:",
// stoi skips the space and stops at the next non-digit, giving 40123. An absent marker gives 0,
// which the test treats as failure.
std::uint16_t port_after(const std::string& line, const std::string& marker) {
    const auto at = line.find(marker);
    if (at == std::string::npos) return 0;
    return static_cast<std::uint16_t>(std::stoi(line.substr(at + marker.size())));
}

TEST(GatewayProgram, AuthorizeTunnelAndRevokeCutsTheLiveTunnel) {
    TempHome home;
    EchoServer echo;
    ASSERT_EQ(admin({"show"}).exit_status, 0);
    const auto server_pub = storage::load_pub("server");
    ASSERT_TRUE(server_pub.has_value());
    ScriptedClient client(*server_pub);
    ASSERT_EQ(admin({"authorize", to_hex(client.pub())}).exit_status, 0);

    // Port 0 for both listeners lets the program pick free ports; the test learns them from the
    // program's output rather than choosing them.
    RunningGateway gw({"--host", "127.0.0.1", "--spa-port", "0", "--tunnel-port", "0", "--target",
                       "echo=127.0.0.1:" + std::to_string(echo.port())});
    // A single output line is expected to carry both ports, so the SPA port is parsed from the
    // line found by the tunnel marker.
    const std::string ports = gw.line_with("túnel tcp:");
    const auto spa_port = port_after(ports, "SPA udp:");
    const auto tunnel_port = port_after(ports, "túnel tcp:");
    ASSERT_NE(spa_port, 0) << ports;
    ASSERT_NE(tunnel_port, 0) << ports;

    const auto ack = client.knock(spa_port);
    ASSERT_TRUE(ack.has_value());
    EXPECT_TRUE(ack->ok);
    auto tunnel = client.open_tunnel(tunnel_port, "echo");
    ASSERT_TRUE(tunnel.has_value());
    tunnel->send(to_bytes("ping"));
    EXPECT_EQ(to_string(tunnel->receive()), "ping");

    // Revocation through the command reaches the running gateway, which cuts the tunnel.
    ASSERT_EQ(admin({"revoke", to_hex(client.pub())}).exit_status, 0);
    // Bounds the wait, so the expected ConnectionError cannot turn into a hang if the tunnel is
    // never cut.
    tunnel->sock->set_timeout(WAIT_SECONDS);
    EXPECT_THROW(tunnel->receive(), ConnectionError);
    // After revocation a fresh knock must get no acknowledgement within one second.
    EXPECT_FALSE(client.knock(spa_port, "127.0.0.1", 1.0).has_value());
    EXPECT_EQ(gw.stop(), 0);
}

// Unknown commands exit with 2 and name the command on standard error; a malformed key and a run
// with no target both exit with 1.
TEST(GatewayProgram, RefusesBadCommandLinesClearly) {
    TempHome home;
    const auto unknown = admin({"frobnicate"});
    EXPECT_EQ(unknown.exit_status, 2);
    EXPECT_NE(unknown.err.find("comando desconhecido: frobnicate"), std::string::npos);
    const auto bad_key = admin({"authorize", "abcd"});
    EXPECT_EQ(bad_key.exit_status, 1);
    const auto no_targets = admin({"run", "--spa-port", "0"});
    EXPECT_EQ(no_targets.exit_status, 1);
    EXPECT_NE(no_targets.err.find("nenhum target"), std::string::npos);
}

}  // namespace
}  // namespace tavro::gateway
