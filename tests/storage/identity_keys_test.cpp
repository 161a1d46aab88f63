// Identity key files: creation, loading, the sealing upgrades, damaged public
// key files, key_scheme, fingerprints and the WireGuard key file.
#include "storage/identity_keys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "protocol/crypto/identity.h"
#include "protocol/errors.h"
#include "protocol/wg/keys.h"
#include "storage/fingerprint.h"
#include "storage/keystore.h"
#include "storage/storage_fixture.h"
#include "storage/wg_key_file.h"

namespace tavro::storage {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::ScopedEnv;
using testing::write_text;

// Keeps only the permission bits (mask 0777), so 0600 compares without file-type bits. A failed
// stat returns 0, which fails any mode check.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 0777u;
}

// Parses the key file as JSON and returns its scheme member. It throws if the file is not a JSON
// object with a string scheme.
std::string scheme_in(const fs::path& key_file) {
    return nlohmann::json::parse(read_text(key_file))["scheme"].get<std::string>();
}

class IdentityKeys : public testing::DataDirTest {
protected:
    fs::path key_file() const { return keys_ / "client.key"; }
    fs::path pub_file() const { return keys_ / "client.pub"; }

    // Same pattern as elsewhere: the ValueError message, or a sentinel that never matches.
    std::string value_error(const std::function<void()>& action) {
        try {
            action();
        } catch (const ValueError& error) {
            return error.what();
        }
        return "(no ValueError)";
    }
};

TEST(Fingerprint, IsEightGroupsOfTheLabelledDigest) {
    Bytes pub(32);
    // Input bytes are 0, 1, ..., 31. The expected string pins the exact output: eight
    // colon-separated groups of four hex digits.
    for (std::size_t i = 0; i < pub.size(); ++i) pub[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(fingerprint(pub), "4753:de01:590f:5bcb:8b2e:811d:ffd7:ab49");
}

TEST_F(IdentityKeys, NamesAreCheckedBeforeAnyFileIsTouched) {
    for (const char* bad : {"", "a b", "../x", "client.key", "caf\xc3\xa9", "x/y"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(value_error([&] { ensure_identity(bad); }), "nome de identidade inválido");
    }
    EXPECT_NO_THROW(ensure_identity("Ok_name-1"));
}

TEST_F(IdentityKeys, CreatesAPlainIdentityAndLoadsItAgain) {
    const auto created = ensure_identity("client");
    EXPECT_EQ(scheme_in(key_file()), "plain");
    // Owner read and write only.
    EXPECT_EQ(mode_of(key_file()), 0600u);
    // The .pub file holds the public key as hex followed by one newline.
    EXPECT_EQ(read_text(pub_file()), to_hex(created.pub) + "\n");
    // The stored public key must be derivable from the private key.
    EXPECT_EQ(crypto::public_from_private(created.priv), created.pub);

    const auto loaded = ensure_identity("client");
    EXPECT_EQ(loaded.priv.bytes(), created.priv.bytes());
    EXPECT_EQ(load_pub("client"), created.pub);
    EXPECT_EQ(key_scheme("client"), "plain");
}

TEST_F(IdentityKeys, LegacyHexIsResealedWithTheSameKey) {
    const auto pair = crypto::gen_identity();
    // Legacy form is bare hex with surrounding whitespace. key_scheme already reports it as
    // legacy-hex before any rewrite.
    write_text(key_file(), "  " + to_hex(pair.priv) + "\n");
    EXPECT_EQ(key_scheme("client"), "legacy-hex");

    // Loading returns the same private key and rewrites the file as a plain document with mode
    // 0600.
    EXPECT_EQ(ensure_identity("client").priv.bytes(), pair.priv.bytes());
    EXPECT_EQ(scheme_in(key_file()), "plain");
    EXPECT_EQ(mode_of(key_file()), 0600u);
    EXPECT_EQ(load_pub("client"), pair.pub) << "missing .pub is recreated";
}

TEST_F(IdentityKeys, PlainBecomesScryptOnceAPassphraseAppearsAndStaysSo) {
    const auto created = ensure_identity("client");
    {
        ScopedEnv passphrase("TAVROVPN_KEY_PASSPHRASE", "from the environment");
        EXPECT_EQ(ensure_identity("client").priv.bytes(), created.priv.bytes());
        // With a passphrase in the environment, the plain file is rewritten under scrypt while the
        // key stays the same.
        EXPECT_EQ(scheme_in(key_file()), "scrypt");
    }
    // Without the passphrase the scrypt file is neither readable nor downgraded.
    EXPECT_EQ(value_error([] { ensure_identity("client"); }),
              "chave protegida por senha: defina TAVROVPN_KEY_PASSPHRASE");
    // A passphrase passed as an argument opens the scrypt file without the environment variable,
    // and the scheme stays scrypt.
    EXPECT_EQ(ensure_identity("client", "from the environment").priv.bytes(), created.priv.bytes());
    EXPECT_EQ(scheme_in(key_file()), "scrypt");
}

TEST_F(IdentityKeys, PublicKeyFileIsRepairedOrRefused) {
    const auto created = ensure_identity("client");
    // Valid hex of the right length, but of another key. The expectation below shows it is
    // overwritten rather than refused.
    write_text(pub_file(), to_hex(crypto::gen_identity().pub) + "\n");
    ensure_identity("client");
    EXPECT_EQ(read_text(pub_file()), to_hex(created.pub) + "\n") << "a .pub of another key is overwritten";

    const std::string path = pub_file().string();
    write_text(pub_file(), "not hex at all\n");
    EXPECT_EQ(value_error([] { ensure_identity("client"); }), "arquivo de chave inválido: " + path);
    EXPECT_EQ(value_error([] { load_pub("client"); }), "arquivo de chave inválido: " + path);
    write_text(pub_file(), "abcd\n");
    EXPECT_EQ(value_error([] { ensure_identity("client"); }),
              "arquivo de chave com tamanho inválido: " + path);
    EXPECT_EQ(read_text(pub_file()), "abcd\n");
}

TEST_F(IdentityKeys, UnreadableKeyFileIsReportedWithItsPath) {
    // A directory in place of the key file makes reading fail, with the same message as bad
    // content.
    fs::create_directories(key_file());  // a folder where the file should be
    EXPECT_EQ(value_error([] { ensure_identity("client"); }),
              "arquivo de chave inválido: " + key_file().string());
    fs::remove(key_file());
    // Bytes that are not valid UTF-8.
    write_text(key_file(), "\xff\xfe not utf-8");
    EXPECT_EQ(value_error([] { ensure_identity("client"); }),
              "arquivo de chave inválido: " + key_file().string());
}

TEST_F(IdentityKeys, KeySchemeReadsWithoutDecrypting) {
    // No key file gives nullopt.
    EXPECT_EQ(key_scheme("client"), std::nullopt);
    // Any string scheme is returned, even one this platform cannot open. A non-string scheme, a
    // non-object and non-JSON text give nullopt. Sixty-four characters that are not hex digits are
    // still reported as legacy-hex, so this check does not validate the digits.
    for (const auto& [content, expected] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"{\"scheme\": \"dpapi\"}", "dpapi"},
             {"{\"scheme\": 3}", std::nullopt},
             {"[\"scheme\"]", std::nullopt},
             {"garbage", std::nullopt},
             {std::string(64, 'z'), "legacy-hex"},
         }) {
        SCOPED_TRACE(content);
        write_text(key_file(), content);
        EXPECT_EQ(key_scheme("client"), expected);
    }
}

TEST_F(IdentityKeys, WireGuardKeyIsCreatedOnceAndKept) {
    const std::string key = ensure_wg_key();
    EXPECT_TRUE(wg::is_valid_key(key));
    EXPECT_EQ(scheme_in(keys_ / "wg.key"), "plain");
    EXPECT_EQ(mode_of(keys_ / "wg.key"), 0600u);
    // Later calls return the stored key instead of creating another.
    EXPECT_EQ(ensure_wg_key(), key);

    // Unlike identities, the WireGuard key is never re-sealed.
    ScopedEnv passphrase("TAVROVPN_KEY_PASSPHRASE", "a passphrase");
    EXPECT_EQ(ensure_wg_key(), key);
    EXPECT_EQ(scheme_in(keys_ / "wg.key"), "plain");
}

}  // namespace
}  // namespace tavro::storage
