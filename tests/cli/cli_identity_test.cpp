// "tavrovpn-cli identity": what it shows matches the key files, and backups
// restore the same identity elsewhere while refusals change nothing.
#include <gtest/gtest.h>

#include <fstream>

#include "cli_support.h"

namespace tavro::cli::testing {
namespace {

// A bad exit status is reported without stopping the test, but output that is not JSON makes parse
// throw.
nlohmann::json identity_of(const ClientHome& home) {
    const auto result = run_with_home(CLI, home.path(), {"identity", "--json"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return nlohmann::json::parse(result.out);
}

// Counts files in keys/ whose names start with "client.key.bak-", the copies left when a key is
// replaced.
std::size_t dated_backups(const ClientHome& home) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home.path() / "keys")) {
        if (entry.path().filename().string().rfind("client.key.bak-", 0) == 0) ++count;
    }
    return count;
}

TEST(IdentityCommand, ShowsThePublicKeyOfTheKeyFiles) {
    ClientHome home;
    const auto shown = identity_of(home);
    EXPECT_EQ(shown["public_key"].get<std::string>() + "\n", file_text(home.path() / "keys" / "client.pub"));
    EXPECT_EQ(shown["scheme"], "plain");
    // The fingerprint must be exactly 39 characters long.
    EXPECT_EQ(shown["fingerprint"].get<std::string>().size(), 39u);

    const auto plain = run_with_home(CLI, home.path(), {"identity"});
    EXPECT_NE(plain.out.find("Impressão digital: " + shown["fingerprint"].get<std::string>()),
              std::string::npos);
    // A second look shows the same identity: it is created once.
    EXPECT_EQ(identity_of(home), shown);
}

class IdentityBackup : public ::testing::Test {
protected:
    // Passed on stdin, which is fd 0 below; it contains "ç" and ends in a newline.
    static constexpr const char* PASSPHRASE = "senha-longa-ç\n";

    // extra is appended after the fixed words, for example "--force".
    platform::ProcessResult export_from(const ClientHome& home, const std::string& passphrase,
                                        std::vector<std::string> extra = {}) {
        std::vector<std::string> words{"identity", "export", backup_.string(), "--passphrase-fd", "0"};
        words.insert(words.end(), extra.begin(), extra.end());
        return run_with_home(CLI, home.path(), words, passphrase);
    }
    platform::ProcessResult import_into(const ClientHome& home, const std::string& passphrase) {
        return run_with_home(CLI, home.path(),
                             {"identity", "import", backup_.string(), "--passphrase-fd", "0"}, passphrase);
    }

    // Two separate homes, each with its own identity, so an import can be shown to change the
    // target.
    ClientHome source_;
    ClientHome target_;
    TempFolder files_;
    // Declared after files_, so files_ already exists when this path is built from it.
    std::filesystem::path backup_ = files_.path() / "minha-identidade.tavroid";
};

TEST_F(IdentityBackup, RestoresTheSameIdentityAndKeepsThePreviousKey) {
    const auto original = identity_of(source_);
    ASSERT_EQ(export_from(source_, PASSPHRASE).exit_status, 0);
    // The target must start with a different key, or the import would prove nothing.
    ASSERT_NE(identity_of(target_)["public_key"], original["public_key"]);

    const auto restored = import_into(target_, PASSPHRASE);
    ASSERT_EQ(restored.exit_status, 0) << restored.err;
    EXPECT_EQ(identity_of(target_)["public_key"], original["public_key"]);
    // The key that was replaced is kept as exactly one dated backup.
    EXPECT_EQ(dated_backups(target_), 1u);
}

TEST_F(IdentityBackup, WrongPassphraseLeavesTheCurrentIdentityAlone) {
    ASSERT_EQ(export_from(source_, PASSPHRASE).exit_status, 0);
    const auto before = identity_of(target_);
    const auto key_before = file_text(target_.path() / "keys" / "client.key");

    const auto refused = import_into(target_, "outra-senha-qualquer\n");
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_NE(refused.err.find("senha incorreta ou arquivo de chave adulterado"), std::string::npos)
        << refused.err;
    // A refused import must leave the key file byte-for-byte unchanged and create no backup.
    EXPECT_EQ(file_text(target_.path() / "keys" / "client.key"), key_before);
    EXPECT_EQ(identity_of(target_), before);
    EXPECT_EQ(dated_backups(target_), 0u);
}

TEST_F(IdentityBackup, ShortPassphraseWritesNoFile) {
    // "1234567\n" is 8 bytes but is refused by the 8-character rule, so the trailing newline is
    // not counted.
    const auto refused = export_from(source_, "1234567\n");
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_NE(refused.err.find("a senha do backup precisa ter ao menos 8 caracteres"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(backup_));
}

TEST_F(IdentityBackup, AnExistingFileIsReplacedOnlyWithForce) {
    // A file already exists at the target path, so export without --force must leave its text
    // untouched.
    std::ofstream(backup_) << "backup anterior";
    const auto refused = export_from(source_, PASSPHRASE);
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(file_text(backup_), "backup anterior");

    ASSERT_EQ(export_from(source_, PASSPHRASE, {"--force"}).exit_status, 0);
    // The forced export must produce a file that imports with the same passphrase.
    EXPECT_EQ(import_into(target_, PASSPHRASE).exit_status, 0);
}

}  // namespace
}  // namespace tavro::cli::testing
