// Command lines tavrovpn-cli must refuse clearly (exit 2 for usage, 1 for
// failures), and the help every command offers.
#include <gtest/gtest.h>

#include "cli_support.h"

namespace tavro::cli::testing {
namespace {

// One refused command line: its words, the expected exit status and a piece of text that must
// appear in the error output.
struct BadLine {
    std::vector<std::string> words;
    int exit_status;
    std::string message;
};

// Each case runs in a fresh home with no profiles, which is why "connect" and "test" fail with
// exit 1 rather than 2.
TEST(CommandLine, IsRefusedWithAClearMessage) {
    const std::vector<BadLine> cases = {
        {{}, 2, "nenhum comando"},
        {{"frobnicate"}, 2, "comando desconhecido: frobnicate"},
        {{"identity", "--bogus", "x"}, 2, "opção desconhecida: --bogus"},
        {{"identity", "export"}, 2, "esperado: identity export ARQUIVO"},
        {{"identity", "export", "f", "--passphrase-fd", "abc"}, 2, "valor inválido em --passphrase-fd"},
        {{"profiles", "frob"}, 2, "ação desconhecida: profiles frob"},
        {{"profiles", "add"}, 2, "esperado: profiles add"},
        {{"profiles", "link", "a", "b"}, 2, "esperado: profiles link PERFIL"},
        {{"test", "--timeout", "-1"}, 2, "valor inválido em --timeout"},
        {{"connect", "a", "b"}, 2, "esperado: connect [PERFIL]"},
        {{"connect"}, 1, "Nenhum servidor ainda."},
        {{"test", "nenhum"}, 1, "Nenhum servidor ainda."},
    };
    for (const auto& c : cases) {
        ClientHome home;
        const auto result = run_with_home(CLI, home.path(), c.words);
        const std::string shown = ::testing::PrintToString(c.words);
        EXPECT_EQ(result.exit_status, c.exit_status) << shown << "\n" << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << shown << "\n" << result.err;
    }
}

TEST(CommandLine, EveryCommandHasHelp) {
    // Runs without --home. For the empty group, the expected prefix is "uso: tavrovpn-cli " with
    // its trailing space; rfind at position 0 tests only the start of the output.
    for (const std::string group : {"", "identity", "profiles", "test", "connect"}) {
        std::vector<std::string> argv{CLI};
        if (!group.empty()) argv.push_back(group);
        argv.push_back("--help");
        const auto result = platform::run_process(argv, "", STEP_SECONDS);
        EXPECT_EQ(result.exit_status, 0) << group;
        EXPECT_EQ(result.out.rfind("uso: tavrovpn-cli " + group, 0), 0u) << result.out;
    }
}

}  // namespace
}  // namespace tavro::cli::testing
