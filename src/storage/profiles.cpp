// Validation of server profiles and the "profiles.json" file.
#include "storage/profiles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <system_error>

#include "protocol/constants.h"
#include "protocol/errors.h"
#include "protocol/json_text.h"
#include "storage/atomic_file.h"
#include "storage/data_dir.h"
#include "storage/file_reading.h"
#include "storage/i18n.h"
#include "storage/text_util.h"
#include "storage/unicode_text.h"

namespace tavro::storage {
namespace {

using Json = nlohmann::ordered_json;

// Names and labels longer than this are cut with utf8_prefix, not refused.
constexpr std::size_t MAX_TEXT_CHARS = 60;
constexpr std::size_t MAX_ID_CHARS = 32;
constexpr std::int64_t MAX_PORT = 65535;
// The demonstration ports are used only by default_local_profile.
constexpr std::int64_t DEMO_SPA_PORT = 51820;
constexpr std::int64_t DEMO_TUNNEL_PORT = 51821;
constexpr std::int64_t DEMO_LOCAL_PORT = 9000;

// The members every profile must have, in alphabetical order (the order in
// which a missing-fields message lists them).
constexpr std::array<std::string_view, 5> REQUIRED = {"host", "name", "server_pub", "spa_port",
                                                      "tunnel_port"};

// Returns a pointer into `object`, or null when the key is absent. The pointer is valid only until
// the object is changed.
const Json* member(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Integers, numbers with a fraction (truncated) and text holding an integer
// (surrounding whitespace allowed). Booleans are not numbers here.
std::optional<std::int64_t> integer_of(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // Truncation goes toward zero, so 443.9 gives 443 and -0.5 gives 0.
        const double v = std::trunc(value.get<double>());
        // Anything this large is out of every range we check.
        if (!std::isfinite(v) || std::fabs(v) > 1e15) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (!value.is_string()) return std::nullopt;
    // Unicode whitespace around the text is trimmed, so " 8080 " gives 8080. An inner space fails
    // the digit test.
    std::string_view text = strip_unicode_space(value.get_ref<const std::string&>());
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t result = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (result > 1'000'000'000'000'000) return std::nullopt;  // far beyond any port
        result = result * 10 + (c - '0');
    }
    return negative ? -result : result;
}

// Bounds are inclusive. spa_port and tunnel_port pass low = 1 and so refuse 0, while local_port
// passes low = 0.
std::optional<std::int64_t> integer_in(const Json& value, std::int64_t low, std::int64_t high) {
    const auto number = integer_of(value);
    if (!number || *number < low || *number > high) return std::nullopt;
    return number;
}

// nlohmann's empty() treats every string as non-empty, so text is checked apart.
bool has_no_content(const Json& value) {
    if (value.is_string()) return value.get_ref<const std::string&>().empty();
    if (value.is_binary()) return value.get_binary().empty();
    // Other scalars (numbers, booleans, null) never count as empty here.
    return (value.is_array() || value.is_object()) && value.empty();
}

// The JSON counterpart of "is this value truthy".
bool truthy(const Json& value) {
    // Null, zero, false, empty text, an empty array and an empty object are false; every other
    // value is true. Because "web" uses this test, "web": "no" counts as true.
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return false;
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
            return value.get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned:
            return value.get<std::uint64_t>() != 0;
        case Json::value_t::number_float:
            return value.get<double>() != 0.0;
        default:
            return !has_no_content(value);
    }
}

bool is_valid_id(const Json& value) {
    if (!value.is_string()) return false;
    const auto& id = value.get_ref<const std::string&>();
    // Accepts only ASCII letters and digits, 1 to 32 bytes. Any other id, including a number, is
    // replaced by validate_profile.
    return !id.empty() && id.size() <= MAX_ID_CHARS && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

// A random version-4 UUID written as 32 lowercase hex digits without dashes.
std::string new_profile_id(const crypto::BuildEnv& env) {
    Bytes uuid(16);
    env.random(uuid);
    // Sets the version-4 and variant bits of RFC 4122; the other 122 bits stay random.
    uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0F) | 0x40);
    uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3F) | 0x80);
    // Sixteen bytes give 32 hex digits, which always satisfy is_valid_id.
    return to_hex(uuid);
}

class ProfileChecker {
public:
    // Every message for one profile starts "perfil N: ", where N is the index passed in.
    explicit ProfileChecker(std::size_t index) : prefix_("perfil " + std::to_string(index)) {}

    [[noreturn]] void fail(std::string_view what) const {
        throw ValueError(prefix_ + ": " + std::string(what));
    }
    const std::string& prefix() const { return prefix_; }

private:
    std::string prefix_;
};

void check_required(const Json& profile, const ProfileChecker& check) {
    std::string missing;
    // All missing names are collected before failing. For example, a profile holding only "name"
    // fails once, listing "host, server_pub, spa_port, tunnel_port".
    for (const auto key : REQUIRED) {
        if (member(profile, key) != nullptr) continue;
        if (!missing.empty()) missing += ", ";
        missing += key;
    }
    if (!missing.empty()) check.fail("campos ausentes: " + missing);
}

Bytes server_pub_of(const Json& value, const ProfileChecker& check) {
    Bytes pub;
    // Text is trimmed and hex-decoded. A binary value, as held by an already validated profile, is
    // taken as it is. Any other type leaves pub empty, which fails the size check.
    if (value.is_string()) {
        auto decoded = from_hex(strip_unicode_space(value.get_ref<const std::string&>()));
        if (!decoded) check.fail("server_pub inválido");
        pub = std::move(*decoded);
    } else if (value.is_binary()) {
        pub.assign(value.get_binary().begin(), value.get_binary().end());
    }
    if (pub.size() != IDENTITY_KEY_SIZE) check.fail("server_pub deve ter 32 bytes (64 hex)");
    return pub;
}

// Trimmed text that must not end up empty; no value when it does (or is not text).
std::optional<std::string_view> trimmed_text(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    const std::string_view text = strip_unicode_space(value.get_ref<const std::string&>());
    if (text.empty()) return std::nullopt;
    return text;
}

std::string mode_of(const Json* value, const ProfileChecker& check) {
    // A missing value, null or empty text defaults to services mode. Any other value that is not
    // one of the two mode names fails.
    if (value == nullptr || value->is_null() || (value->is_string() && has_no_content(*value))) {
        return std::string(MODE_SERVICES);
    }
    if (value->is_string()) {
        const auto& mode = value->get_ref<const std::string&>();
        if (mode == MODE_SERVICES || mode == MODE_VPN) return mode;
    }
    check.fail("tipo inválido");
}

bool is_empty_value(const Json& value) {
    return value.is_null() || has_no_content(value);
}

// The raw service list: "forwards", or the old one-service form built from a
// top-level "target" and "local_port".
Json raw_forwards(const Json& profile, std::string_view mode, const ProfileChecker& check) {
    const Json* forwards = member(profile, "forwards");
    Json list;
    // An explicit "forwards" takes precedence, and a top-level "target" is then ignored. With
    // neither member, list stays null and fails below unless the mode is VPN.
    if (forwards == nullptr) {
        if (const Json* target = member(profile, "target")) {
            Json legacy = Json::object();
            legacy["target"] = *target;
            const Json* local_port = member(profile, "local_port");
            // A legacy profile without "local_port" gets 0.
            legacy["local_port"] = local_port != nullptr ? *local_port : Json(0);
            list = Json::array({legacy});
        }
    } else {
        list = *forwards;
    }
    // Only VPN mode may have no services: null, empty text or an empty list all become an empty
    // array there.
    if (mode == MODE_VPN && is_empty_value(list)) return Json::array();
    if (!list.is_array() || list.empty()) check.fail("informe ao menos um serviço");
    if (list.size() > MAX_FORWARDS) check.fail("no máximo 16 serviços");
    return list;
}

Json validated_forwards(const Json& list, const ProfileChecker& check) {
    Json out = Json::array();
    std::set<std::int64_t> used_ports;
    for (std::size_t n = 0; n < list.size(); ++n) {
        // Service messages carry a prefix such as "perfil 2, serviço 3: ", with services counted
        // from 1.
        Json forward = validate_forward(list[n], check.prefix() + ", serviço " + std::to_string(n + 1));
        const auto port = forward["local_port"].get<std::int64_t>();
        // Port 0 may repeat, but any other port used twice fails; for example, two services both
        // on 9000.
        if (port != 0 && !used_ports.insert(port).second) check.fail("porta local repetida");
        out.push_back(std::move(forward));
    }
    return out;
}

}  // namespace

Profile validate_forward(const Json& forward, std::string_view where) {
    const auto fail = [where](std::string_view what) {
        throw ValueError(std::string(where) + ": " + std::string(what));
    };
    if (!forward.is_object()) fail("serviço inválido");

    const Json* target = member(forward, "target");
    if (target == nullptr || !target->is_string()) fail("target inválido");
    const auto& target_text = target->get_ref<const std::string&>();
    // The target is limited in bytes, not characters. It must be valid UTF-8 and is neither
    // trimmed nor parsed further.
    if (target_text.empty() || target_text.size() > MAX_TARGET_BYTES || !is_valid_utf8(target_text)) {
        fail("target inválido");
    }

    std::int64_t local_port = 0;
    // A missing local_port means 0. A present one must be an integer from 0 to 65535, so null
    // fails.
    if (const Json* port = member(forward, "local_port")) {
        const auto number = integer_in(*port, 0, MAX_PORT);
        if (!number) fail("local_port inválida");
        local_port = *number;
    }

    // The label falls back to the target when it is missing, null or blank after trimming.
    std::string label = target_text;
    const Json* label_value = member(forward, "label");
    if (label_value != nullptr && !label_value->is_null()) {
        if (!label_value->is_string()) fail("label inválido");
        label = utf8_prefix(strip_unicode_space(label_value->get_ref<const std::string&>()), MAX_TEXT_CHARS);
        if (label.empty()) label = target_text;
    }

    const Json* web = member(forward, "web");
    // The output holds only these four members, so any other member of the service is dropped.
    Json out = Json::object();
    out["target"] = target_text;
    out["local_port"] = local_port;
    out["label"] = label;
    // A missing "web" is false; any present value goes through truthy.
    out["web"] = web != nullptr && truthy(*web);
    return out;
}

Profile validate_profile(const Profile& profile, std::size_t index, const crypto::BuildEnv& env) {
    const ProfileChecker check(index);
    if (!profile.is_object()) check.fail("formato inválido");
    // Every required member exists after this call, so the lookups below always find a value.
    check_required(profile, check);

    // Checks run in a fixed order (key, name, host, ports, mode, services), and only the first
    // failure is reported.
    Bytes server_pub = server_pub_of(*member(profile, "server_pub"), check);

    const auto name = trimmed_text(*member(profile, "name"));
    if (!name) check.fail("nome obrigatório");

    const auto host = trimmed_text(*member(profile, "host"));
    // The host must be non-blank and contain no inner whitespace; nothing else about it is
    // checked.
    if (!host || contains_unicode_space(*host)) check.fail("host inválido");

    const auto spa_port = integer_in(*member(profile, "spa_port"), 1, MAX_PORT);
    if (!spa_port) check.fail("spa_port inválida");
    const auto tunnel_port = integer_in(*member(profile, "tunnel_port"), 1, MAX_PORT);
    if (!tunnel_port) check.fail("tunnel_port inválida");

    const std::string mode = mode_of(member(profile, "mode"), check);
    // The mode is read first because it decides whether an empty service list is allowed.
    Json forwards = validated_forwards(raw_forwards(profile, mode, check), check);

    // Starting from a copy keeps unknown members; the checked members are overwritten with their
    // normalised forms.
    Profile out = profile;
    out["name"] = utf8_prefix(*name, MAX_TEXT_CHARS);
    out["host"] = std::string(*host);
    out["spa_port"] = *spa_port;
    out["tunnel_port"] = *tunnel_port;
    // Stored as binary so that revalidation takes the binary branch of server_pub_of; serializable
    // turns it back into hex before writing.
    out["server_pub"] = Json::binary(std::move(server_pub));
    out["mode"] = mode;
    out["forwards"] = std::move(forwards);
    // The legacy one-service members are removed, since their content now lives in "forwards".
    out.erase("target");
    out.erase("local_port");
    const Json* id = member(out, "id");
    // A valid id is kept, so validating again leaves it unchanged. A missing or invalid id gets a
    // fresh random value on every load until the profiles are saved.
    if (id == nullptr || !is_valid_id(*id)) out["id"] = new_profile_id(env);
    return out;
}

std::vector<Profile> load_profiles() {
    const auto path = data_dir() / PROFILES_FILE;
    std::error_code error;
    // Only a clean "does not exist" gives an empty list. If the existence check itself errors,
    // reading is attempted and fails with a ValueError.
    if (!std::filesystem::exists(path, error) && !error) return {};

    const auto text = read_file(path);
    if (!text) throw ValueError("profiles.json inválido");
    const auto document = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) throw ValueError("profiles.json inválido");
    if (!document.is_array()) throw ValueError("profiles.json deve conter uma lista");

    std::vector<Profile> profiles;
    profiles.reserve(document.size());
    // Validation uses the position in the file, so messages count profiles from 0.
    for (std::size_t i = 0; i < document.size(); ++i) profiles.push_back(validate_profile(document[i], i));
    return profiles;
}

void save_profiles(const std::vector<Profile>& profiles) {
    Json list = Json::array();
    std::set<std::string> ids;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        // Ids are normalised before the duplicate check. Two profiles with the same valid id are
        // refused, while two with bad ids get distinct random ones.
        Profile valid = validate_profile(profiles[i], i);
        if (!ids.insert(valid["id"].get<std::string>()).second)
            throw ValueError("dois perfis com o mesmo id");
        list.push_back(serializable(valid));
    }
    // Every profile is validated before this write, so one bad profile leaves the file untouched.
    atomic_write(data_dir() / PROFILES_FILE, json_text::dumps(list, json_text::indented(2, false)) + "\n");
}

Profile serializable(const Profile& profile) {
    Profile out = profile;
    // A non-object, or a profile whose key is not binary, comes back unchanged.
    const Json* pub = profile.is_object() ? member(profile, "server_pub") : nullptr;
    if (pub != nullptr && pub->is_binary()) out["server_pub"] = to_hex(pub->get_binary());
    return out;
}

Bytes profile_server_pub(const Profile& profile) {
    // Requires a validated profile: at() and get_binary() throw when the member is missing or is
    // not binary.
    const auto& pub = profile.at("server_pub").get_binary();
    return Bytes(pub.begin(), pub.end());
}

Profile default_local_profile(ByteView server_pub) {
    Json forward = Json::object();
    forward["target"] = "protected";
    forward["local_port"] = DEMO_LOCAL_PORT;
    forward["label"] = i18n::t("Serviço protegido");
    forward["web"] = true;

    Profile profile = Json::object();
    profile["id"] = "local";
    profile["name"] = i18n::t("Local (demonstração)");
    profile["host"] = "127.0.0.1";
    profile["spa_port"] = DEMO_SPA_PORT;
    profile["tunnel_port"] = DEMO_TUNNEL_PORT;
    profile["server_pub"] = Json::binary(Bytes(server_pub.begin(), server_pub.end()));
    profile["mode"] = std::string(MODE_SERVICES);
    profile["forwards"] = Json::array({forward});
    // Goes through the same validation as loaded profiles; the id "local" is valid and is kept.
    return validate_profile(profile);
}

}  // namespace tavro::storage
