// Identity backups: export/import round trip, every refusal leaving the
// current identity untouched, regeneration and the dated names of old keys.
#include "storage/identity_backup.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "protocol/crypto/identity.h"
#include "protocol/errors.h"
#include "storage/identity_keys.h"
#include "storage/keystore.h"
#include "storage/storage_fixture.h"

namespace tavro::storage {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::count_files_containing;
using testing::read_text;
using testing::ScopedEnv;

// Passphrase for the shared backup. It has more than eight characters, so it passes the length
// rule that the second test checks.
constexpr std::string_view kBackupPass = "senha-do-backup";

// Runs the action and returns the message of the ValueError it throws. Any other exception type
// propagates to the test. A normal return gives a sentinel text that matches no expected message,
// so a missing refusal fails the comparison instead of passing silently.
std::string value_error(const std::function<void()>& action) {
    try {
        action();
    } catch (const ValueError& error) {
        return error.what();
    }
    return "(no ValueError)";
}

// One exported backup of a fixed identity, shared by the tests: every export
// and import runs scrypt, which is slow on purpose.
struct SharedBackup {
    // Identity created in the temporary home. Its public key is what the document's public_key and
    // later imports are compared against.
    crypto::IdentityPair pair;
    // The exported document exactly as export_identity returned it. Tests use it both parsed and
    // as raw text.
    std::string text;
};

// The static lambda builds the backup on first use only. It works in a per-process temporary home,
// so the fixture's data directory is not touched. The home is deleted afterwards, while the pair
// and text stay in memory.
const SharedBackup& shared_backup() {
    static const SharedBackup backup = [] {
        const fs::path home =
            fs::temp_directory_path() / ("tavro-backup-source-" + std::to_string(::getpid()));
        SharedBackup made;
        {
            // The inner block limits both environment overrides, so they have ended before the
            // folder is removed.
            ScopedEnv env("TAVROVPN_HOME", home.string());
            ScopedEnv pass("TAVROVPN_KEY_PASSPHRASE", std::nullopt);
            made.pair = ensure_identity("client");
            made.text = export_identity("client", kBackupPass);
        }
        fs::remove_all(home);
        return made;
    }();
    return backup;
}

class IdentityBackup : public testing::DataDirTest {
protected:
    // Identity key file inside the fixture's keys folder.
    fs::path key_file() const { return keys_ / "client.key"; }
    // Counts files in the keys folder that carry the dated backup prefix. Each import or
    // regeneration that replaces a key is expected to add exactly one.
    int dated_files() const { return count_files_containing(keys_, "client.key.bak-"); }
};

TEST_F(IdentityBackup, ExportedDocumentHasTheExactShape) {
    const auto& backup = shared_backup();
    // ordered_json keeps members in document order, so the member list can be compared as a
    // sequence rather than as a set.
    const auto document = nlohmann::ordered_json::parse(backup.text);
    std::vector<std::string> members;
    for (const auto& item : document.items()) members.push_back(item.key());
    EXPECT_EQ(members, (std::vector<std::string>{"format", "version", "public_key", "key"}));
    EXPECT_EQ(document["format"], "tavrovpn-identity-export");
    EXPECT_EQ(document["version"], 1);
    EXPECT_EQ(document["public_key"], to_hex(backup.pair.pub));
    EXPECT_EQ(document["key"]["scheme"], "scrypt");
    // Pins the two-space indentation and the first member as literal text, which the parsed checks
    // cannot see.
    EXPECT_TRUE(backup.text.starts_with("{\n  \"format\": \"tavrovpn-identity-export\",\n"));
    EXPECT_EQ(backup.text.back(), '\n');
}

TEST_F(IdentityBackup, PassphraseNeedsEightCharacters) {
    EXPECT_EQ(value_error([] { export_identity("client", "1234567"); }),
              "a senha do backup precisa ter ao menos 8 caracteres");
    // The short passphrase must be refused before export creates an identity, so no key file may
    // exist afterwards.
    EXPECT_FALSE(fs::exists(key_file())) << "refused before the identity was created";
    // Eight characters, sixteen bytes.
    const std::string eight_letters = "\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa3\xc3\xa3\xc3\xa3\xc3\xa3";
    const std::string text = export_identity("client", eight_letters);
    // Importing under a different name returns the public key from the document. That key must
    // equal the client identity that the export created.
    EXPECT_EQ(import_identity("other", text, eight_letters), ensure_identity("client").pub);
}

TEST_F(IdentityBackup, ImportReplacesTheIdentityAndKeepsTheOldKey) {
    const auto previous = ensure_identity("client");
    // Raw text of the current key file, kept to show that the dated copy is the old file byte for
    // byte.
    const std::string previous_file = read_text(key_file());

    EXPECT_EQ(import_identity("client", shared_backup().text, kBackupPass), shared_backup().pair.pub);
    const auto loaded = ensure_identity("client");
    // Private keys are compared through bytes(), because the pair holds them as secret bytes.
    EXPECT_EQ(loaded.priv.bytes(), shared_backup().pair.priv.bytes());
    EXPECT_EQ(load_pub("client"), shared_backup().pair.pub);
    EXPECT_EQ(key_scheme("client"), "plain") << "sealed for this computer, not with the backup passphrase";
    // ASSERT stops here if the count is wrong, so the loop below checks exactly one dated file.
    ASSERT_EQ(dated_files(), 1);
    for (const auto& entry : fs::directory_iterator(keys_)) {
        // The prefix filter skips client.key and client.pub, which share the folder.
        if (entry.path().filename().string().starts_with("client.key.bak-")) {
            EXPECT_EQ(read_text(entry.path()), previous_file);
        }
    }
}

TEST_F(IdentityBackup, RefusalsLeaveTheCurrentIdentityUntouched) {
    ensure_identity("client");
    const std::string current = read_text(key_file());
    const json good = json::parse(shared_backup().text);

    json plain = good;
    // Same private key, sealed as a plain document, so only the scheme differs from the good
    // backup.
    plain["key"] = json::parse(seal(shared_backup().pair.priv, std::nullopt, "plain"));
    json upper = good;
    std::string upper_hex = good["public_key"];
    // Same key in upper-case hex. The case list expects it to be refused as a mismatch, which
    // means the comparison is against the exact lower-case text.
    for (auto& c : upper_hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    upper["public_key"] = upper_hex;
    json other_key = good;
    // A well-formed public key belonging to a fresh, unrelated identity.
    other_key["public_key"] = to_hex(crypto::gen_identity().pub);
    json no_key = good;
    no_key.erase("key");
    json wrong_format = good;
    // The format string of a key file, not of a backup.
    wrong_format["format"] = "tavrovpn-identity-key";

    struct Case {
        std::string text;
        std::string_view passphrase;
        std::string expected;
    };
    // Each document or passphrase differs from the good backup in one respect. The empty
    // passphrase yields the keystore message that names the environment variable.
    const Case cases[] = {
        {"{broken", kBackupPass, "arquivo de identidade ilegível"},
        {"[1]", kBackupPass, "não é um backup de identidade do TavroVPN"},
        {wrong_format.dump(), kBackupPass, "não é um backup de identidade do TavroVPN"},
        {no_key.dump(), kBackupPass, "formato de chave não suportado"},
        {plain.dump(), kBackupPass, "backup sem cifragem por senha"},
        {good.dump(), "", "chave protegida por senha: defina TAVROVPN_KEY_PASSPHRASE"},
        {good.dump(), "wrong passphrase", "senha incorreta ou arquivo de chave adulterado"},
        {upper.dump(), kBackupPass, "backup adulterado: chave pública não confere"},
        {other_key.dump(), kBackupPass, "backup adulterado: chave pública não confere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(value_error([&] { import_identity("client", c.text, c.passphrase); }), c.expected);
        // After every refusal the key file is unchanged and no dated copy exists. So each check
        // must happen before the current key is moved aside.
        EXPECT_EQ(read_text(key_file()), current);
        EXPECT_EQ(dated_files(), 0);
    }
}

TEST_F(IdentityBackup, RegenerationMakesANewIdentityAndKeepsTheOldKey) {
    const auto previous = ensure_identity("client");
    const Bytes fresh = regenerate_identity("client");
    // regenerate_identity returns the new public key, which must differ from the previous one and
    // be the one that later loads return.
    EXPECT_NE(fresh, previous.pub);
    EXPECT_EQ(load_pub("client"), fresh);
    EXPECT_EQ(ensure_identity("client").pub, fresh);
    EXPECT_EQ(dated_files(), 1);
}

TEST_F(IdentityBackup, MovesWithinOneSecondGetNumberedNames) {
    // Clock that returns the same second on every call, so all three moves compete for one
    // timestamped name.
    const crypto::WallClock fixed = [] { return std::int64_t{1738333502}; };
    // With no key file there is nothing to move, and nullopt is returned.
    EXPECT_EQ(backup_identity("client", fixed), std::nullopt) << "nothing to move yet";
    std::vector<std::string> contents;
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        // Recreates a key each round, because the previous move left the key file absent.
        ensure_identity("client");
        contents.push_back(read_text(key_file()));
        const auto moved = backup_identity("client", fixed);
        ASSERT_TRUE(moved);
        names.push_back(moved->filename().string());
        EXPECT_FALSE(fs::exists(key_file()));
    }
    // Strips the prefix. The stamp is fifteen characters: eight, a dash, then six more.
    const std::string stamp = names[0].substr(std::string("client.key.bak-").size());
    EXPECT_EQ(stamp.size(), 15u);
    EXPECT_EQ(stamp[8], '-');
    // A second move in the same second gets a -2 suffix, and a third gets -3, instead of
    // overwriting the first.
    EXPECT_EQ(names[1], names[0] + "-2");
    EXPECT_EQ(names[2], names[0] + "-3");
    // Each numbered name holds the key that was current when it was moved, in order.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(read_text(keys_ / names[i]), contents[i]);
}

}  // namespace
}  // namespace tavro::storage
