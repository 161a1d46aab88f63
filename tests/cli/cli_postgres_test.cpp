// A real PostgreSQL server behind tavrovpn-gateway, used through the local
// port of tavrovpn-cli by psql and a short pgbench run.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include "cli_support.h"

namespace tavro::cli::testing {
namespace {

// Fixed location of the PostgreSQL 15 server tools; the test skips when initdb is not found there.
const std::string PG_BIN = "/usr/lib/postgresql/15/bin/";

// A throwaway cluster in a temporary folder, listening on 127.0.0.1 only.
// initdb refuses to run as root, so root runs the server tools as "postgres".
class PostgresServer {
public:
    // Under root the folder becomes owner-only and is handed to "postgres", and every server tool
    // then runs through runuser as that user.
    PostgresServer() : port_(free_port()) {
        if (geteuid() == 0) {
            const passwd* pg = getpwnam("postgres");
            if (pg == nullptr) throw std::runtime_error("no postgres user to run the server as");
            // The default option replaces all permission bits, leaving rwx for the owner only.
            std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_all);
            if (chown(folder_.path().c_str(), pg->pw_uid, pg->pw_gid) != 0) throw std::runtime_error("chown");
            as_user_ = {"runuser", "-u", "postgres", "--"};
        }
        // Trust authentication with superuser "postgres" lets psql and pgbench connect without a
        // password.
        run({PG_BIN + "initdb", "-D", data(), "-A", "trust", "-U", "postgres", "--no-sync"}, "initdb");
        run({PG_BIN + "pg_ctl", "-D", data(), "-l", folder_.str() + "/server.log", "-w", "-t", "60", "-o",
             "-p " + std::to_string(port_) + " -k " + folder_.str() + " -c listen_addresses=127.0.0.1",
             "start"},
            "pg_ctl start");
        // Set only after pg_ctl start succeeds, so the destructor stops only a server that was
        // started; the stop result is ignored.
        started_ = true;
    }
    ~PostgresServer() {
        if (started_) tool({PG_BIN + "pg_ctl", "-D", data(), "-m", "fast", "-w", "stop"});
    }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    std::uint16_t port() const { return port_; }

private:
    std::string data() const { return folder_.str() + "/data"; }
    // as_user_ is empty unless running as root, so the command runs unchanged; the time limit is
    // twice STEP_SECONDS.
    platform::ProcessResult tool(std::vector<std::string> argv) {
        argv.insert(argv.begin(), as_user_.begin(), as_user_.end());
        return platform::run_process(argv, "", STEP_SECONDS * 2);
    }
    // Throws with the tool's output when it fails, which aborts the constructor.
    void run(std::vector<std::string> argv, const std::string& what) {
        const auto result = tool(std::move(argv));
        if (result.exit_status != 0) throw std::runtime_error(what + " failed: " + result.out + result.err);
    }

    TempFolder folder_;
    std::uint16_t port_;
    std::vector<std::string> as_user_;
    bool started_ = false;
};

// Connects over TCP to the given port as "postgres", allowing three times STEP_SECONDS.
platform::ProcessResult client_tool(const std::string& program, std::uint16_t port,
                                    const std::vector<std::string>& words) {
    std::vector<std::string> argv{program, "-h", "127.0.0.1", "-p", std::to_string(port), "-U", "postgres"};
    argv.insert(argv.end(), words.begin(), words.end());
    return platform::run_process(argv, "", STEP_SECONDS * 3);
}

TEST(PostgresThroughTunnel, PsqlAndPgbenchWork) {
    if (!std::filesystem::exists(PG_BIN + "initdb") || !platform::program_on_path("psql") ||
        !platform::program_on_path("pgbench")) {
        GTEST_SKIP() << "PostgreSQL 15 server and client programs are needed (scripts/install-deps)";
    }
    PostgresServer server;
    Lab lab({{"db", server.port()}});
    lab.add_profile("Banco");
    Connection connection(lab.client_home());
    ASSERT_EQ(connection.outcome().value("state", ""), "CONNECTED") << connection.program().transcript();
    const auto port = connection.port_of("db");

    const auto query = client_tool("psql", port, {"-d", "postgres", "-Atc", "select 40 + 2"});
    ASSERT_EQ(query.exit_status, 0) << query.err;
    EXPECT_EQ(query.out, "42\n");

    // pgbench -i at scale 1 creates pgbench_accounts with 100000 rows, which the count below
    // checks.
    const auto init = client_tool("pgbench", port, {"-i", "-s", "1", "postgres"});
    ASSERT_EQ(init.exit_status, 0) << init.err;
    // 2 clients each running 50 transactions gives the 100/100 looked for in the output.
    const auto bench = client_tool("pgbench", port, {"-c", "2", "-t", "50", "postgres"});
    ASSERT_EQ(bench.exit_status, 0) << bench.err;
    EXPECT_NE(bench.out.find("number of transactions actually processed: 100/100"), std::string::npos)
        << bench.out;

    const auto count =
        client_tool("psql", port, {"-d", "postgres", "-Atc", "select count(*) from pgbench_accounts"});
    EXPECT_EQ(count.out, "100000\n");
    // The session ends with SIGTERM and must exit with status 0.
    connection.program().signal(SIGTERM);
    EXPECT_EQ(connection.program().wait(), 0);
}

}  // namespace
}  // namespace tavro::cli::testing
