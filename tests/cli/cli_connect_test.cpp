// "tavrovpn-cli test" and "connect" against a real tavrovpn-gateway, with
// curl fetching from a real HTTP server through the local port.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <random>
#include <thread>

#include "cli_support.h"
#include "platform/socket.h"

namespace tavro::cli::testing {
namespace {

// Lowercase letters from a fresh random seed; the 1 MiB page built from it differs on every run,
// so stale or wrong bytes cannot match by chance.
std::string random_text(std::size_t size) {
    std::mt19937 gen(std::random_device{}());
    std::uniform_int_distribution<int> letter('a', 'z');
    std::string out(size, ' ');
    for (auto& c : out) c = static_cast<char>(letter(gen));
    return out;
}

// Tries up to 500 connects with a 1 s timeout and waits 20 ms after each failure, so a refusing
// port is given about 10 s plus connect time; the socket from a successful attempt is discarded at
// once.
bool accepts_connections(std::uint16_t port) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        try {
            platform::Socket::connect_tcp("127.0.0.1", port, 1.0);
            return true;
        } catch (const std::exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return false;
}

// "python3 -m http.server" serving one random file from a temporary folder.
class HttpServer {
public:
    // Members are built in declaration order, so folder_, content_ and port_ exist before program_
    // launches the server with them; page.txt is written after the launch but before ready() can
    // be called.
    HttpServer()
        : port_(free_port()),
          program_({"python3", "-m", "http.server", std::to_string(port_), "--bind", "127.0.0.1",
                    "--directory", folder_.str()}) {
        std::ofstream(folder_.path() / "page.txt") << content_;
    }
    bool ready() const { return accepts_connections(port_); }
    std::uint16_t port() const { return port_; }
    const std::string& content() const { return content_; }

private:
    TempFolder folder_;
    std::string content_ = random_text(1 << 20);
    std::uint16_t port_;
    ChildProgram program_;
};

class ConnectCommand : public ::testing::Test {
protected:
    void SetUp() override {
        if (!platform::program_on_path("python3") || !platform::program_on_path("curl")) {
            GTEST_SKIP() << "python3 and curl are needed for this suite";
        }
        // The server process was already started as a member; this waits for its port before any
        // tunnel is built to it.
        ASSERT_TRUE(http_.ready());
        // Maps the service name "web" to the HTTP port and passes whether the gateway knows this
        // client.
        lab_ = std::make_unique<Lab>(std::map<std::string, std::uint16_t>{{"web", http_.port()}},
                                     client_is_authorized());
        lab_->add_profile("Lab");
        // Quick, single knocks: the gateway stays silent to unknown identities.
        if (!client_is_authorized()) {
            // One knock with a 0.5 s timeout keeps the stranger tests short.
            lab_->client_home().write_settings({{"knock_attempts", 1}, {"knock_timeout", 0.5}});
        }
    }

    // Overridden by StrangerConnect; SetUp reads it both for the Lab and for the knock settings.
    virtual bool client_is_authorized() const { return true; }

    platform::ProcessResult cli(const std::vector<std::string>& words) {
        return run_with_home(CLI, lab_->client_home().path(), words);
    }

    HttpServer http_;
    std::unique_ptr<Lab> lab_;
};

TEST_F(ConnectCommand, CurlFetchesThroughTheTunnelUntilSigterm) {
    Connection connection(lab_->client_home());
    ASSERT_EQ(connection.outcome().value("state", ""), "CONNECTED") << connection.program().transcript();
    const auto port = connection.port_of("web");
    ASSERT_NE(port, 0);

    // Three full 1 MiB fetches through the same local port, each compared byte for byte.
    for (int fetch = 0; fetch < 3; ++fetch) {
        const auto got = platform::run_process(
            {"curl", "-sS", "--max-time", "30", "http://127.0.0.1:" + std::to_string(port) + "/page.txt"}, "",
            STEP_SECONDS);
        ASSERT_EQ(got.exit_status, 0) << got.err;
        EXPECT_TRUE(got.out == http_.content())
            << "fetch " << fetch << " differs (" << got.out.size() << " bytes)";
    }

    // SIGTERM must produce a "DISCONNECTED" line and exit status 0.
    connection.program().signal(SIGTERM);
    const auto disconnected = connection.program().line_with("\"DISCONNECTED\"");
    ASSERT_TRUE(disconnected.has_value()) << connection.program().transcript();
    EXPECT_EQ(connection.program().wait(), 0);
    // The listener went away with the connection.
    EXPECT_THROW(platform::Socket::connect_tcp("127.0.0.1", port, 5.0), std::exception);
}

TEST_F(ConnectCommand, PlainOutputShowsStatesEndpointsAndScopedEvents) {
    ChildProgram program({CLI, "--home", lab_->client_home().str(), "connect", "Lab"});
    ASSERT_TRUE(program.line_with("[spa] autorizado ✓").has_value()) << program.transcript();
    const auto connected = program.line_with("CONNECTED  Conectado");
    ASSERT_TRUE(connected.has_value()) << program.transcript();
    // The endpoint line must follow the CONNECTED line directly.
    const auto endpoint = program.next_line();
    ASSERT_TRUE(endpoint.has_value());
    EXPECT_EQ(endpoint->rfind("  web  127.0.0.1:", 0), 0u) << *endpoint;
    EXPECT_NE(endpoint->find(" -> web"), std::string::npos) << *endpoint;
    // SIGINT is expected to end the session the same way as SIGTERM, with exit status 0.
    program.signal(SIGINT);
    EXPECT_TRUE(program.line_with("DISCONNECTED  Desconectado").has_value()) << program.transcript();
    EXPECT_EQ(program.wait(), 0);
}

TEST_F(ConnectCommand, TestReportsTheKnockRoundTrip) {
    const auto result = cli({"test", "Lab", "--json"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const auto answer = nlohmann::json::parse(result.out);
    EXPECT_EQ(answer["profile_name"], "Lab");
    // rtt_ms must be a JSON number, which shows the knock got an answer.
    EXPECT_TRUE(answer["rtt_ms"].is_number()) << result.out;
}

// The gateway has never heard of this client.
class StrangerConnect : public ConnectCommand {
protected:
    // With false, the Lab is built without this client and the knocks are shortened in SetUp.
    bool client_is_authorized() const override { return false; }
};

TEST_F(StrangerConnect, FailsBothTestAndConnect) {
    // No profile name is given here; the lab has only the one profile.
    const auto test = cli({"test"});
    EXPECT_EQ(test.exit_status, 1);
    EXPECT_NE(test.out.find("✗ sem resposta / recusado"), std::string::npos) << test.out;

    Connection connection(lab_->client_home());
    EXPECT_EQ(connection.outcome().value("state", ""), "ERROR") << connection.program().transcript();
    EXPECT_NE(
        connection.outcome().value("message", "").find("o gateway não respondeu ou recusou esta identidade"),
        std::string::npos);
    // A failed connect must end the program with exit status 1.
    EXPECT_EQ(connection.program().wait(), 1);
}

}  // namespace
}  // namespace tavro::cli::testing
