// Server profiles: validation rules and messages, the profiles file, the
// demonstration profile and target definitions.
#include "storage/profiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/errors.h"
#include "storage/i18n.h"
#include "storage/storage_fixture.h"
#include "storage/target_spec.h"

namespace tavro::storage {
namespace {

using Json = nlohmann::ordered_json;
using testing::DataDirTest;
using testing::read_text;
using testing::write_text;

// Sixty-four hex digits, which is 32 bytes.
const std::string PUB_HEX(64, 'a');

// Baseline valid profile. Its member order matches the saved-file text below, because ordered_json
// keeps insertion order.
Json base_profile() {
    return Json::parse(R"({
        "id": "abc123",
        "name": "Office",
        "host": "gw.example.org",
        "spa_port": 51820,
        "tunnel_port": 51821,
        "server_pub": ")" +
                       PUB_HEX + R"(",
        "mode": "servicos",
        "forwards": [{"target": "db", "local_port": 5432, "label": "Database", "web": false}]
    })");
}

// The base profile with a JSON merge patch applied (null removes a member).
Json patched(const std::string& patch) {
    Json profile = base_profile();
    // Merge patch rules: null removes a member, objects merge member by member, and arrays such as
    // forwards are replaced whole.
    profile.merge_patch(Json::parse(patch));
    return profile;
}

// Builds a forwards list with targets t0, t1, ... on consecutive ports. For example,
// forwards_of(2, 1000) gives t0 on 1000 and t1 on 1001.
std::string forwards_of(int count, int first_port) {
    std::string list = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0) list += ",";
        list += R"({"target": "t)" + std::to_string(i) + R"(", "local_port": )" +
                std::to_string(first_port + i) + "}";
    }
    return list + "]";
}

// index is the position that appears as "perfil N" in the message.
std::string error_of(const Json& profile, std::size_t index = 0) {
    try {
        validate_profile(profile, index);
    } catch (const ValueError& e) {
        return e.what();
    }
    return "(accepted)";
}

struct RejectCase {
    const char* what;
    Json profile;
    std::string message;
};

TEST(ProfileValidation, RejectsWithTheFirstFailureMessage) {
    const std::string long_target(256, 'x');
    // The paired cases pin the validation order: shape first, then missing fields (all of them,
    // sorted), then server_pub, then name. Only the first failure is reported. A 256-character
    // target is over the limit. Port text with trailing letters is refused. A port given as "8080"
    // collides with the number 8080 once converted.
    const std::vector<RejectCase> cases = {
        {"not a map", Json::array(), "perfil 0: formato inválido"},
        {"missing fields listed alphabetically", patched(R"({"tunnel_port": null, "host": null})"),
         "perfil 0: campos ausentes: host, tunnel_port"},
        {"missing fields before a bad key", patched(R"({"name": null, "server_pub": "zz"})"),
         "perfil 0: campos ausentes: name"},
        {"key not hex", patched(R"({"server_pub": "zz"})"), "perfil 0: server_pub inválido"},
        {"key too short", patched(R"({"server_pub": "abcd"})"),
         "perfil 0: server_pub deve ter 32 bytes (64 hex)"},
        {"key not text", patched(R"({"server_pub": 5})"), "perfil 0: server_pub deve ter 32 bytes (64 hex)"},
        {"key checked before name", patched(R"({"server_pub": "zz", "name": " "})"),
         "perfil 0: server_pub inválido"},
        {"blank name", patched(R"({"name": "   "})"), "perfil 0: nome obrigatório"},
        {"name not text", patched(R"({"name": 7})"), "perfil 0: nome obrigatório"},
        {"host with a space", patched(R"({"host": "gw example"})"), "perfil 0: host inválido"},
        {"empty host", patched(R"({"host": " "})"), "perfil 0: host inválido"},
        {"knock port zero", patched(R"({"spa_port": "0"})"), "perfil 0: spa_port inválida"},
        {"knock port too big", patched(R"({"spa_port": 65536})"), "perfil 0: spa_port inválida"},
        {"knock port text", patched(R"({"spa_port": "51820a"})"), "perfil 0: spa_port inválida"},
        {"tunnel port boolean", patched(R"({"tunnel_port": true})"), "perfil 0: tunnel_port inválida"},
        {"unknown mode", patched(R"({"mode": "full"})"), "perfil 0: tipo inválido"},
        {"services without any", patched(R"({"forwards": null})"), "perfil 0: informe ao menos um serviço"},
        {"services empty list", patched(R"({"forwards": []})"), "perfil 0: informe ao menos um serviço"},
        {"services not a list", patched(R"({"forwards": "db"})"), "perfil 0: informe ao menos um serviço"},
        {"seventeen services", patched(R"({"forwards": )" + forwards_of(17, 1000) + "}"),
         "perfil 0: no máximo 16 serviços"},
        {"service not a map", patched(R"({"forwards": [5]})"), "perfil 0, serviço 1: serviço inválido"},
        {"empty target", patched(R"({"forwards": [{"target": ""}]})"),
         "perfil 0, serviço 1: target inválido"},
        {"target too long", patched(R"({"forwards": [{"target": ")" + long_target + R"("}]})"),
         "perfil 0, serviço 1: target inválido"},
        {"bad local port in second service",
         patched(R"({"forwards": [{"target": "a"}, {"target": "b", "local_port": 70000}]})"),
         "perfil 0, serviço 2: local_port inválida"},
        {"label not text", patched(R"({"forwards": [{"target": "a", "label": 5}]})"),
         "perfil 0, serviço 1: label inválido"},
        {"repeated local port",
         patched(
             R"({"forwards": [{"target": "a", "local_port": 8080}, {"target": "b", "local_port": "8080"}]})"),
         "perfil 0: porta local repetida"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.profile), c.message) << c.what;
    // A non-object at index 4 reports that index.
    EXPECT_EQ(error_of(Json("x"), 4), "perfil 4: formato inválido");
}

struct AcceptCase {
    const char* what;
    Json profile;
    const char* pointer;  // where to look in the validated profile
    Json expected;
};

TEST(ProfileValidation, NormalisesAcceptedValues) {
    const std::string seventy(70, 'n');
    std::string accented;
    for (int i = 0; i < 70; ++i) accented += "ç";
    // Seventy two-byte characters cut to sixty gives 120 bytes. The name limit counts characters,
    // so a multibyte character is never split.
    const std::string accented60 = accented.substr(0, 120);  // 60 two-byte characters
    const std::string eighty(80, 'l');
    // Ports are taken from padded text or truncated from fractions (443.9 becomes 443). A missing
    // or empty mode becomes servicos. vpn mode needs no services. Two zero or missing local ports
    // are not a repeat. An empty or blank label becomes the target. The target itself is not
    // trimmed.
    const std::vector<AcceptCase> cases = {
        {"name trimmed", patched(R"({"name": "  Office  "})"), "/name", "Office"},
        {"name cut to 60", patched(R"({"name": ")" + seventy + R"("})"), "/name", seventy.substr(0, 60)},
        {"name cut by characters", patched(R"({"name": ")" + accented + R"("})"), "/name", accented60},
        {"port from text", patched(R"({"spa_port": " 51820 "})"), "/spa_port", 51820},
        {"port truncated", patched(R"({"tunnel_port": 443.9})"), "/tunnel_port", 443},
        {"missing mode", patched(R"({"mode": null})"), "/mode", "servicos"},
        {"empty mode", patched(R"({"mode": ""})"), "/mode", "servicos"},
        {"vpn without services", patched(R"({"mode": "vpn", "forwards": null})"), "/forwards", Json::array()},
        {"vpn with empty list", patched(R"({"mode": "vpn", "forwards": []})"), "/forwards", Json::array()},
        {"sixteen services", patched(R"({"forwards": )" + forwards_of(16, 1000) + "}"),
         "/forwards/15/local_port", 1015},
        {"two automatic ports",
         patched(R"({"forwards": [{"target": "a", "local_port": 0}, {"target": "b"}]})"),
         "/forwards/1/local_port", 0},
        {"empty label is the target", patched(R"({"forwards": [{"target": "db", "label": ""}]})"),
         "/forwards/0/label", "db"},
        {"blank label is the target", patched(R"({"forwards": [{"target": "db", "label": "  "}]})"),
         "/forwards/0/label", "db"},
        {"label cut to 60", patched(R"({"forwards": [{"target": "db", "label": ")" + eighty + R"("}]})"),
         "/forwards/0/label", eighty.substr(0, 60)},
        {"target kept untrimmed", patched(R"({"forwards": [{"target": " db "}]})"), "/forwards/0/target",
         " db "},
        {"only four service members", patched(R"({"forwards": [{"target": "db", "extra": 1}]})"),
         "/forwards/0", Json::parse(R"({"target": "db", "local_port": 0, "label": "db", "web": false})")},
        {"unknown member kept", patched(R"({"color": "blue"})"), "/color", "blue"},
        {"valid id kept", patched(R"({"id": "local"})"), "/id", "local"},
    };
    for (const auto& c : cases) {
        const Json valid = validate_profile(c.profile);
        // The JSON pointer picks the single value each case is about from the validated profile.
        EXPECT_EQ(valid.at(Json::json_pointer(c.pointer)), c.expected) << c.what;
    }
}

TEST(ProfileValidation, WebFlagFollowsTruthiness) {
    // null, false, zero, and empty strings, arrays and objects give false. Every other value gives
    // true, including the string "no" and [0].
    const std::vector<std::pair<std::string, bool>> cases = {
        {"null", false}, {"false", false}, {"0", false},  {"0.0", false},
        {"\"\"", false}, {"[]", false},    {"{}", false}, {"true", true},
        {"1", true},     {"\"no\"", true}, {"[0]", true}, {"{\"a\":0}", true},
    };
    for (const auto& [value, expected] : cases) {
        const Json valid =
            validate_profile(patched(R"({"forwards": [{"target": "db", "web": )" + value + "}]}"));
        EXPECT_EQ(valid["forwards"][0]["web"], expected) << value;
    }
    // A service without web gets false.
    EXPECT_EQ(validate_profile(patched(R"({"forwards": [{"target": "db"}]})"))["forwards"][0]["web"], false);
}

TEST(ProfileValidation, ReplacesInvalidIdsWithRandomHex) {
    // Refused ids: a 33-character string, one with a hyphen, an empty string, a number and null.
    // Each is replaced with 32 lower-case hex digits, while "abc123" and "local" are kept.
    for (const char* id : {R"("abcdefghijklmnopqrstuvwxyzabcdefg")", R"("a-b")", R"("")", "42", "null"}) {
        const Json valid = validate_profile(patched(std::string(R"({"id": )") + id + "}"));
        const auto& fresh = valid["id"].get_ref<const std::string&>();
        EXPECT_EQ(fresh.size(), 32u) << id;
        EXPECT_EQ(fresh.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        EXPECT_EQ(fresh[12], '4') << "version-4 identifier";
    }
    Json without = base_profile();
    without.erase("id");
    // A missing id is also filled in.
    EXPECT_EQ(validate_profile(without)["id"].get<std::string>().size(), 32u);
}

TEST(ProfileValidation, ReadsTheOldSingleServiceForm) {
    // Old form: a top-level target and local_port with no forwards list. They become one service
    // with the target as label, and the top-level members are removed.
    Json old = patched(R"({"forwards": null, "target": "db", "local_port": "5432"})");
    const Json valid = validate_profile(old);
    EXPECT_EQ(valid["forwards"],
              Json::parse(R"([{"target": "db", "local_port": 5432, "label": "db", "web": false}])"));
    EXPECT_FALSE(valid.contains("target"));
    EXPECT_FALSE(valid.contains("local_port"));
    EXPECT_TRUE(old.contains("target")) << "the argument is not changed";
}

TEST(ProfileValidation, StoresTheKeyAsBytesAndWritesItAsLowerHex) {
    std::string upper(64, 'A');
    upper.replace(0, 2, "0F");
    // Surrounding spaces are trimmed and upper-case hex accepted. The validated profile holds the
    // key as binary, and serializable turns it back into lower-case hex.
    const Json valid = validate_profile(patched(R"({"server_pub": "  )" + upper + R"(  "})"));
    ASSERT_TRUE(valid["server_pub"].is_binary());
    EXPECT_EQ(profile_server_pub(valid).size(), 32u);
    EXPECT_EQ(serializable(valid)["server_pub"], "0f" + std::string(62, 'a'));
    // Validation accepts a profile that already holds the binary key and returns it unchanged.
    EXPECT_EQ(validate_profile(valid), valid) << "validating twice changes nothing";
}

class ProfilesFileTest : public DataDirTest {
protected:
    std::filesystem::path file() const { return home_ / "profiles.json"; }
};

TEST_F(ProfilesFileTest, MissingFileIsAnEmptyList) {
    EXPECT_TRUE(load_profiles().empty());
}

TEST_F(ProfilesFileTest, SavesIndentedUtf8TextAndLoadsItBack) {
    // The upper-case key is saved in lower case. The accented name is written as raw UTF-8 rather
    // than as escapes.
    Json profile = patched(R"({"name": "Escritório", "server_pub": ")" + std::string(64, 'B') + R"("})");
    save_profiles({profile});
    const std::string expected = R"([
  {
    "id": "abc123",
    "name": "Escritório",
    "host": "gw.example.org",
    "spa_port": 51820,
    "tunnel_port": 51821,
    "server_pub": ")" + std::string(64, 'b') +
                                 R"(",
    "mode": "servicos",
    "forwards": [
      {
        "target": "db",
        "local_port": 5432,
        "label": "Database",
        "web": false
      }
    ]
  }
]
)";
    EXPECT_EQ(read_text(file()), expected);
    const auto loaded = load_profiles();
    ASSERT_EQ(loaded.size(), 1u);
    // Loading runs the same validation, so the loaded profile equals the validated input.
    EXPECT_EQ(loaded[0], validate_profile(profile));
}

TEST_F(ProfilesFileTest, LoadFailuresNameTheProblem) {
    // The last case shows that id, mode and forwards are not among the required fields.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not json", "profiles.json inválido"},
        {"[1, 2", "profiles.json inválido"},
        {"{\"a\": 1}", "profiles.json deve conter uma lista"},
        {"[" + base_profile().dump() + ", {}]",
         "perfil 1: campos ausentes: host, name, server_pub, spa_port, tunnel_port"},
    };
    for (const auto& [text, message] : cases) {
        write_text(file(), text);
        try {
            load_profiles();
            ADD_FAILURE() << "accepted " << text;
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), message) << text;
        }
    }
}

TEST_F(ProfilesFileTest, RepeatedIdsAreRefusedAndTheFileIsKept) {
    save_profiles({base_profile()});
    const std::string before = read_text(file());
    try {
        save_profiles({base_profile(), patched(R"({"name": "Other"})")});
        ADD_FAILURE() << "accepted two profiles with one id";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "dois perfis com o mesmo id");
    }
    // The whole list is checked before writing, so the earlier file survives a refused save.
    EXPECT_EQ(read_text(file()), before);
}

TEST_F(ProfilesFileTest, InvalidProfileIsRefusedWithItsPosition) {
    try {
        // The ids differ, so the failure is the empty host at position 1. No file is created.
        save_profiles({base_profile(), patched(R"({"id": "x2", "host": ""})")});
        ADD_FAILURE() << "accepted an invalid profile";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "perfil 1: host inválido");
    }
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST(DefaultLocalProfile, DescribesTheDemonstrationGatewayInTheCurrentLanguage) {
    // Thirty-two bytes, each of value 7.
    const Bytes pub(32, 7);
    const Json pt = default_local_profile(pub);
    EXPECT_EQ(serializable(pt), Json::parse(R"J({
        "id": "local", "name": "Local (demonstração)", "host": "127.0.0.1", "spa_port": 51820,
        "tunnel_port": 51821, "server_pub": ")J" +
                                            to_hex(pub) + R"J(", "mode": "servicos",
        "forwards": [{"target": "protected", "local_port": 9000, "label": "Serviço protegido", "web": true}]})J"));

    // The language is set back to pt right after building, the language the first half ran in, so
    // later tests are not affected.
    i18n::set_language("en");
    const Json en = default_local_profile(pub);
    i18n::set_language("pt");
    EXPECT_EQ(en["name"], "Local (demo)");
    EXPECT_EQ(en["forwards"][0]["label"], "Protected service");
}

TEST(ParseTarget, SplitsNameHostAndPort) {
    // Brackets around an IPv6 host are removed. The first '=' ends the name, so later '=' signs
    // stay in the host.
    EXPECT_EQ(parse_target("db=[::1]:5432"), (TargetSpec{"db", "::1", 5432}));
    EXPECT_EQ(parse_target("web=10.0.0.5:80"), (TargetSpec{"web", "10.0.0.5", 80}));
    EXPECT_EQ(parse_target("a=b=host:1"), (TargetSpec{"a", "b=host", 1}));
    // An extra colon after the bracket is accepted, and 65535 is the largest port allowed.
    EXPECT_EQ(parse_target("v6=[fe80::1]::65535"), (TargetSpec{"v6", "fe80::1", 65535}));

    // Shape errors (empty name, empty endpoint, no '=') quote the whole text. Endpoint errors
    // quote only the part after '='. Port 0, 65536 and a signed "+80" are refused, as are unclosed
    // and empty brackets.
    const std::vector<std::pair<std::string, std::string>> failures = {
        {"=host:1", "target deve ser nome=host:porta: '=host:1'"},
        {"db=", "target deve ser nome=host:porta: 'db='"},
        {"nothing", "target deve ser nome=host:porta: 'nothing'"},
        {"db=localhost", "endpoint inválido: 'localhost'"},
        {"db=:5432", "endpoint inválido: ':5432'"},
        {"db=host:0", "endpoint inválido: 'host:0'"},
        {"db=host:65536", "endpoint inválido: 'host:65536'"},
        {"db=host:+80", "endpoint inválido: 'host:+80'"},
        {"db=[::1", "endpoint inválido: '[::1'"},
        {"db=[]:80", "endpoint inválido: '[]:80'"},
    };
    for (const auto& [text, message] : failures) {
        try {
            parse_target(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

}  // namespace
}  // namespace tavro::storage
