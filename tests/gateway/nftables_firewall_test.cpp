// The nftables back-end's exact ruleset and commands, seen through a runner
// that records every argument vector and standard input it is given.
#include "gateway/nftables_firewall.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>

#include "protocol/errors.h"
#include "script_folder.h"

namespace tavro::gateway {
namespace {

using platform::ProcessResult;

// One invocation as the runner saw it: the argument vector, the text fed to standard input and the
// timeout in seconds.
struct Call {
    std::vector<std::string> argv;
    std::string input;
    double timeout = 0;
};

// Answers each run with the next scripted result (success when none is left).
struct RecordingRunner {
    // Held through shared pointers so every copy of the runner appends to and reads from the same
    // record and queue, and so the const operator() can still change them.
    std::shared_ptr<std::vector<Call>> calls = std::make_shared<std::vector<Call>>();
    std::shared_ptr<std::deque<ProcessResult>> results = std::make_shared<std::deque<ProcessResult>>();

    // Records the call before choosing an answer, so failing calls are logged too and tests can
    // count them.
    ProcessResult operator()(const std::vector<std::string>& argv, const std::string& input,
                             double timeout) const {
        calls->push_back({argv, input, timeout});
        // An empty queue yields a value-initialised ProcessResult, which the tests below treat as
        // a successful run.
        if (results->empty()) return {};
        auto next = results->front();
        results->pop_front();
        return next;
    }
};

class NftablesCommands : public ::testing::Test {
protected:
    RecordingRunner runner;
    // Declared after runner on purpose: members are built in declaration order, so the runner
    // already exists when the firewall is constructed with it.
    NftablesFirewall firewall{51821, "tavrovpn", "/opt/nft", runner};

    // Keeps only the argument vectors, so a test can compare whole command sequences without input
    // or timeout.
    std::vector<std::vector<std::string>> argvs() const {
        std::vector<std::vector<std::string>> out;
        for (const auto& call : *runner.calls) out.push_back(call.argv);
        return out;
    }
};

TEST_F(NftablesCommands, RulesetIsExact) {
    // The leading "add table" then "delete table" pair makes one load replace any earlier table of
    // that name instead of merging into it. Inside the chain, established and related traffic on
    // the port is accepted first, so open connections survive a later revoke. Addresses in either
    // set come next, and everything else to the port is dropped. The accept policy leaves all
    // other ports alone.
    EXPECT_EQ(firewall.ruleset(),
              "add table inet tavrovpn\n"
              "delete table inet tavrovpn\n"
              "table inet tavrovpn {\n"
              "    set allowed4 { type ipv4_addr; flags timeout; }\n"
              "    set allowed6 { type ipv6_addr; flags timeout; }\n"
              "    chain input {\n"
              "        type filter hook input priority -10; policy accept;\n"
              "        tcp dport 51821 ct state established,related accept\n"
              "        tcp dport 51821 ip saddr @allowed4 accept\n"
              "        tcp dport 51821 ip6 saddr @allowed6 accept\n"
              "        tcp dport 51821 drop\n"
              "    }\n"
              "}\n");
}

// setup feeds the whole ruleset to "nft -f -" on standard input and makes exactly one call, with a
// 5 second timeout.
TEST_F(NftablesCommands, SetupLoadsTheRulesetFromStandardInput) {
    firewall.setup();
    ASSERT_EQ(runner.calls->size(), 1u);
    const auto& call = runner.calls->front();
    EXPECT_EQ(call.argv, (std::vector<std::string>{"/opt/nft", "-f", "-"}));
    EXPECT_EQ(call.input, firewall.ruleset());
    EXPECT_EQ(call.timeout, 5.0);
}

// ip is what the caller passes. set, element and address are what the test expects in the add
// command and in the delete commands.
struct AllowCase {
    std::string ip;
    int seconds;
    std::string set;
    std::string element;
    std::string address;
};

class NftablesAllow : public NftablesCommands, public ::testing::WithParamInterface<AllowCase> {};

// allow always deletes the element before adding it, so a renewal replaces the old timeout. revoke
// issues only the same delete.
TEST_P(NftablesAllow, DeletesThenAddsTheNormalisedAddress) {
    const auto& c = GetParam();
    firewall.allow(c.ip, c.seconds);
    EXPECT_EQ(argvs(),
              (std::vector<std::vector<std::string>>{
                  {"/opt/nft", "delete", "element", "inet", "tavrovpn", c.set, "{ " + c.address + " }"},
                  {"/opt/nft", "add", "element", "inet", "tavrovpn", c.set, c.element}}));
    runner.calls->clear();
    firewall.revoke(c.ip);
    EXPECT_EQ(argvs(), (std::vector<std::vector<std::string>>{{"/opt/nft", "delete", "element", "inet",
                                                               "tavrovpn", c.set, "{ " + c.address + " }"}}));
}

// The cases cover the main address forms. An IPv4-mapped IPv6 address lands in allowed4 in dotted
// form. The "%eth0" zone is stripped. Uppercase, uncompressed IPv6 is written in compressed
// lowercase. Durations of 0 and -5 both become "timeout 1s", while 300 and 30 pass through
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Addresses, NftablesAllow,
    ::testing::Values(
        AllowCase{"::ffff:192.0.2.7", 300, "allowed4", "{ 192.0.2.7 timeout 300s }", "192.0.2.7"},
        AllowCase{"fe80::1%eth0", 0, "allowed6", "{ fe80::1 timeout 1s }", "fe80::1"},
        AllowCase{"2001:DB8:0:0:0:0:0:1", -5, "allowed6", "{ 2001:db8::1 timeout 1s }", "2001:db8::1"},
        AllowCase{"10.0.0.5", 30, "allowed4", "{ 10.0.0.5 timeout 30s }", "10.0.0.5"}));

// Results are consumed in call order: the first answers allow's delete, the second its add.
TEST_F(NftablesCommands, FailuresCarryTheirExactTexts) {
    // A failed deletion is ignored; the failed addition is not.
    runner.results->push_back({1, "", "no such element", false});
    // The expected message drops the surrounding spaces and newline from stderr. It names "nft"
    // and the leading command words, not the path /opt/nft or the element.
    runner.results->push_back({1, "", "  Error: Could not process rule\n", false});
    try {
        firewall.allow("192.0.2.1", 10);
        FAIL() << "expected FirewallError";
    } catch (const FirewallError& e) {
        // "falhou" is literal text taken from the message, not a translation.
        EXPECT_STREQ(e.what(), "nft add element inet falhou: Error: Could not process rule");
    }

    // setup's single call takes this result. The message names the command as "nft -f -".
    runner.results->push_back({1, "", "syntax error\n", false});
    try {
        firewall.setup();
        FAIL() << "expected FirewallError";
    } catch (const FirewallError& e) {
        EXPECT_STREQ(e.what(), "nft -f - falhou: syntax error");
    }

    // teardown tolerates a non-zero exit. The following revoke finds the queue empty and succeeds,
    // but a failed delete would be ignored as well.
    runner.results->push_back({1, "", "No such file or directory", false});
    EXPECT_NO_THROW(firewall.teardown());
    EXPECT_NO_THROW(firewall.revoke("192.0.2.1"));
}

// A runner that throws, or a result whose last field marks a timeout (exit -9), still becomes a
// FirewallError even for teardown. teardown otherwise ignores an ordinary non-zero exit.
TEST(NftablesRunFailures, StartFailureAndTimeOutFailEvenUncheckedCommands) {
    auto cannot_start = [](const std::vector<std::string>&, const std::string&, double) -> ProcessResult {
        throw OsError("No such file or directory: '/opt/nft'");
    };
    auto too_slow = [](const std::vector<std::string>&, const std::string&, double) {
        return ProcessResult{-9, "", "", true};
    };
    // Both lambdas are wrapped as ProcessRunner so one loop body exercises each failure kind.
    for (const platform::ProcessRunner& runner :
         {platform::ProcessRunner(cannot_start), platform::ProcessRunner(too_slow)}) {
        NftablesFirewall firewall(51821, "tavrovpn", "/opt/nft", runner);
        try {
            firewall.teardown();
            FAIL() << "expected FirewallError";
        } catch (const FirewallError& e) {
            // rfind at position 0 returning 0 checks only the prefix. The text after it comes from
            // the underlying failure.
            EXPECT_EQ(std::string(e.what()).rfind("falha ao executar nft: ", 0), 0u) << e.what();
        }
    }
}

// Ports must lie in 1..65535. The table name, which is spliced into the ruleset text and into
// command arguments, refuses a hyphen, a lone underscore, an empty name, a space and a semicolon.
// Letters, digits and an inner underscore pass.
TEST(NftablesConstruction, ChecksPortAndTableName) {
    RecordingRunner runner;
    for (int port : {0, -1, 65536}) {
        // The inner catch checks the message and rethrows so EXPECT_THROW can still confirm the
        // exception type.
        EXPECT_THROW(
            {
                try {
                    NftablesFirewall(port, "tavrovpn", "nft", runner);
                } catch (const ValueError& e) {
                    EXPECT_STREQ(e.what(), "porta do túnel inválida");
                    throw;
                }
            },
            ValueError);
    }
    EXPECT_NO_THROW(NftablesFirewall(65535, "gw_table2", "nft", runner));
    for (const char* table : {"gw-table", "_", "", "a b", "tab;le"}) {
        try {
            NftablesFirewall(51821, table, "nft", runner);
            ADD_FAILURE() << "accepted " << table;
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), "nome de tabela inválido");
        }
    }
}

// Invalid text includes an empty string, a host name, a three-part dotted form, a trailing space
// and a bad hex digit. Each is refused by both allow and revoke before any nft command runs.
TEST(NftablesAddresses, TextThatIsNoAddressIsRefusedBeforeAnyCommand) {
    RecordingRunner runner;
    NftablesFirewall firewall(51821, "tavrovpn", "nft", runner);
    for (const char* ip : {"", "example.com", "1.2.3", "192.0.2.1 ", "::g"}) {
        EXPECT_THROW(firewall.allow(ip, 10), ValueError) << ip;
        EXPECT_THROW(firewall.revoke(ip), ValueError) << ip;
    }
    EXPECT_TRUE(runner.calls->empty());
}

// With PATH pointing at an empty folder, a bare "nft" cannot be resolved. setup must report this
// without invoking the runner. PATH is put back before the final check.
TEST(NftablesSetup, DefaultCommandMissingFromThePathIsReported) {
    test::ScriptFolder empty;
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    ::setenv("PATH", empty.path().c_str(), 1);
    RecordingRunner runner;
    NftablesFirewall firewall(51821, "tavrovpn", "nft", runner);
    try {
        firewall.setup();
        ADD_FAILURE() << "expected FirewallError";
    } catch (const FirewallError& e) {
        EXPECT_STREQ(e.what(), "nft não encontrado (instale o pacote nftables)");
    }
    ::setenv("PATH", saved.c_str(), 1);
    // Proves the lookup happens before any attempt to run nft.
    EXPECT_TRUE(runner.calls->empty());
}

}  // namespace
}  // namespace tavro::gateway
