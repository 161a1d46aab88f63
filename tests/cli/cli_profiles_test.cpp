// "tavrovpn-cli profiles": adding from links and files the way the desktop
// application does (unique names, fresh ids, partial imports), exporting,
// sharing and removing.
#include <gtest/gtest.h>

#include <fstream>

#include "cli_support.h"

namespace tavro::cli::testing {
namespace {

// A fixed 64-character server_pub shared by every profile built here, so a re-added copy can match
// its source field for field.
const std::string GATEWAY_KEY(64, 'a');

// Builds a complete profile with one forward. Tests erase or overwrite single fields to make
// broken or preset items, and ordered_json keeps the keys in the order written.
nlohmann::ordered_json profile_named(const std::string& name) {
    return {{"name", name},
            {"host", "gw.example"},
            {"spa_port", 51820},
            {"tunnel_port", 51821},
            {"server_pub", GATEWAY_KEY},
            {"forwards", {{{"target", "db"}, {"local_port", 5432}, {"label", "Banco"}}}}};
}

// Each test gets its own empty client home and a separate folder for input files, so profiles from
// one test never show up in another.
class ProfilesCommand : public ::testing::Test {
protected:
    platform::ProcessResult cli(const std::vector<std::string>& words) {
        return run_with_home(CLI, home_.path(), words);
    }
    // Runs "profiles --json" and parses its standard output. A nonzero exit is reported as a
    // failure with the error text, but parsing is still attempted.
    nlohmann::json listed() {
        const auto result = cli({"profiles", "--json"});
        EXPECT_EQ(result.exit_status, 0) << result.err;
        return nlohmann::json::parse(result.out);
    }
    // The profile names in the order the CLI lists them.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& p : listed()) out.push_back(p["name"]);
        return out;
    }
    // Writes into files_ rather than the client home, so the imported file is never mistaken for
    // stored data.
    std::filesystem::path write_file(const std::string& name, const std::string& text) {
        const auto path = files_.path() / name;
        std::ofstream(path) << text;
        return path;
    }
    // Reads last_profile_id straight from settings.json. It gives an empty string when the key is
    // absent, as in the settings ClientHome writes at first.
    std::string current_profile_id() {
        std::ifstream in(home_.path() / "settings.json");
        return nlohmann::json::parse(in).value("last_profile_id", "");
    }

    ClientHome home_;
    TempFolder files_;
};

// The same file is added three times. The names gain " (2)" and " (3)" in order, and after each
// add the newest profile is the current one.
TEST_F(ProfilesCommand, RepeatedNamesGetACounterAndTheLastAddedBecomesCurrent) {
    const auto file = write_file("office.json", profile_named("Office").dump());
    for (int i = 0; i < 3; ++i) ASSERT_EQ(cli({"profiles", "add", file.string()}).exit_status, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"Office", "Office (2)", "Office (3)"}));
    EXPECT_EQ(current_profile_id(), listed().back()["id"]);
}

// A 60-character name added twice: the copy keeps the counter by cutting the base to 56
// characters, 56 + len(" (2)") = 60.
TEST_F(ProfilesCommand, LongRepeatedNamesKeepTheirCounter) {
    const std::string long_name(60, 'n');
    const auto file = write_file("long.json", profile_named(long_name).dump());
    ASSERT_EQ(cli({"profiles", "add", file.string()}).exit_status, 0);
    ASSERT_EQ(cli({"profiles", "add", file.string()}).exit_status, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{long_name, std::string(56, 'n') + " (2)"}));
}

// A list of three items where the second lacks host. The first item is saved, the import stops at
// the second, and the exit is 1 even though one profile was added.
TEST_F(ProfilesCommand, AListIsAddedUpToItsFirstInvalidItemWithFreshIds) {
    auto first = profile_named("Primeiro");
    first["id"] = "meuid";
    auto broken = profile_named("Quebrado");
    broken.erase("host");
    const auto file = write_file(
        "lista.json", nlohmann::ordered_json::array({first, broken, profile_named("Terceiro")}).dump());

    const auto result = cli({"profiles", "add", file.string()});
    EXPECT_EQ(result.exit_status, 1);
    // Items are counted from 1 here, so the broken second entry is "item 2".
    EXPECT_NE(result.err.find("item 2: perfil 0: campos ausentes: host"), std::string::npos) << result.err;
    const auto profiles = listed();
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0]["name"], "Primeiro");
    // An id given in the file is replaced by a fresh one.
    EXPECT_NE(profiles[0]["id"], "meuid");
}

// Exports a profile to a file and shares it as a link. Re-adding both yields two copies that
// differ from the source only in id and in their numbered names.
TEST_F(ProfilesCommand, ExportAndLinkCarryTheProfileWithoutItsId) {
    const auto file = write_file("office.json", profile_named("Office").dump());
    ASSERT_EQ(cli({"profiles", "add", file.string()}).exit_status, 0);
    const auto original = listed()[0];

    const auto exported = files_.path() / "office.tavrovpn.json";
    ASSERT_EQ(cli({"profiles", "export", "Office", exported.string()}).exit_status, 0);
    const std::string text = file_text(exported);
    // The exported file ends right at the closing brace, with no trailing newline.
    EXPECT_EQ(text.back(), '}');
    EXPECT_FALSE(nlohmann::json::parse(text).contains("id"));

    const auto link = cli({"profiles", "link", original["id"]});
    ASSERT_EQ(link.exit_status, 0);
    ASSERT_EQ(cli({"profiles", "add", link.out}).exit_status, 0);
    ASSERT_EQ(cli({"profiles", "add", exported.string()}).exit_status, 0);

    const auto profiles = listed();
    ASSERT_EQ(profiles.size(), 3u);
    // The copies are named "Office (2)" and "Office (3)", so id and name are overwritten before
    // the whole objects are compared.
    for (const auto& copy : {profiles[1], profiles[2]}) {
        EXPECT_NE(copy["id"], original["id"]);
        auto same = copy;
        same["id"] = original["id"];
        same["name"] = original["name"];
        EXPECT_EQ(same, original);
    }
}

// Two profiles from one file, "Office" and "Office (2)". Removing "Office" matches the exact name
// only. A second removal finds nothing and exits 1.
TEST_F(ProfilesCommand, RemoveDropsOnlyTheNamedProfile) {
    const auto file = write_file("office.json", profile_named("Office").dump());
    ASSERT_EQ(cli({"profiles", "add", file.string()}).exit_status, 0);
    ASSERT_EQ(cli({"profiles", "add", file.string()}).exit_status, 0);
    ASSERT_EQ(cli({"profiles", "remove", "Office"}).exit_status, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"Office (2)"}));

    const auto missing = cli({"profiles", "remove", "Office"});
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_NE(missing.err.find("perfil não encontrado: Office"), std::string::npos);
}

// "%%%" holds no valid percent escape. The link is refused with exit 1 and nothing is stored.
TEST_F(ProfilesCommand, BadLinksAreRefusedWithTheirMessage) {
    const auto result = cli({"profiles", "add", "tavrovpn://perfil/%%%"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("link de perfil corrompido"), std::string::npos) << result.err;
    EXPECT_TRUE(listed().empty());
}

}  // namespace
}  // namespace tavro::cli::testing
