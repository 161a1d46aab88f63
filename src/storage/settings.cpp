// Reading, normalising and writing "settings.json".
#include "storage/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

#include "protocol/json_text.h"
#include "storage/atomic_file.h"
#include "storage/data_dir.h"
#include "storage/file_reading.h"
#include "storage/unicode_text.h"

namespace tavro::storage {
namespace {

// Inclusive bounds that normalized() clamps to: a health_interval of 1 becomes 5, and one of 1000
// becomes 300.
constexpr int MIN_HEALTH_INTERVAL = 5;
constexpr int MAX_HEALTH_INTERVAL = 300;
constexpr double MIN_KNOCK_TIMEOUT = 0.5;
constexpr double MAX_KNOCK_TIMEOUT = 10.0;
constexpr int MIN_KNOCK_ATTEMPTS = 1;
constexpr int MAX_KNOCK_ATTEMPTS = 10;
// Counted in code points through utf8_prefix, not in bytes, so a long multibyte id is cut on a
// character boundary.
constexpr std::size_t MAX_PROFILE_ID_CHARS = 32;

using Member =
    std::variant<std::string AppSettings::*, bool AppSettings::*, int AppSettings::*, double AppSettings::*>;

// One file key paired with a pointer to its member; the variant alternative decides which JSON
// type is accepted on reading and how the value converts on writing.
struct Field {
    std::string_view key;
    Member member;
};

// The file's keys, in field order: the order of both reading and writing.
const std::array<Field, 13> FIELDS = {{
    {"theme", &AppSettings::theme},
    {"language", &AppSettings::language},
    {"auto_reconnect", &AppSettings::auto_reconnect},
    {"health_interval", &AppSettings::health_interval},
    {"connect_on_start", &AppSettings::connect_on_start},
    {"last_profile_id", &AppSettings::last_profile_id},
    {"start_with_windows", &AppSettings::start_with_windows},
    {"start_minimized", &AppSettings::start_minimized},
    {"minimize_to_tray", &AppSettings::minimize_to_tray},
    {"notifications", &AppSettings::notifications},
    {"knock_timeout", &AppSettings::knock_timeout},
    {"knock_attempts", &AppSettings::knock_attempts},
    {"vpn_ad_block", &AppSettings::vpn_ad_block},
}};

// A JSON integer as an int, saturating values beyond its range (normalisation
// then clamps them to the field's limits).
int saturated_int(const nlohmann::json& value) {
    // Saturating first keeps huge file values from wrapping: 5000000000 for health_interval
    // becomes INT_MAX here, then 300 in normalized().
    constexpr auto low = std::numeric_limits<int>::min();
    constexpr auto high = std::numeric_limits<int>::max();
    // Unsigned JSON numbers are read as uint64, because values above INT64_MAX would not fit
    // get<std::int64_t>.
    if (value.is_number_unsigned()) {
        return static_cast<int>(std::min<std::uint64_t>(value.get<std::uint64_t>(), high));
    }
    return static_cast<int>(std::clamp<std::int64_t>(value.get<std::int64_t>(), low, high));
}

// Copies `value` into the field when it has the field's JSON type.
void take_if_typed(AppSettings& s, const Member& member, const nlohmann::json& value) {
    // Each branch handles one variant alternative; a JSON type that does not match leaves the
    // current value, so {"auto_reconnect": "yes"} keeps the default true.
    if (const auto* text = std::get_if<std::string AppSettings::*>(&member)) {
        if (value.is_string()) s.*(*text) = value.get<std::string>();
    } else if (const auto* flag = std::get_if<bool AppSettings::*>(&member)) {
        if (value.is_boolean()) s.*(*flag) = value.get<bool>();
    } else if (const auto* whole = std::get_if<int AppSettings::*>(&member)) {
        // Only JSON integers qualify: 2.5 for health_interval is ignored, not truncated to 2.
        if (value.is_number_integer()) s.*(*whole) = saturated_int(value);
    } else if (const auto* real = std::get_if<double AppSettings::*>(&member)) {
        // is_number also accepts integers, so a knock_timeout of 3 is read as 3.0.
        if (value.is_number()) s.*(*real) = value.get<double>();
    }
}

// std::visit dispatches on the pointer's type, so each member converts through its own type's JSON
// conversion (string, bool, int or double).
nlohmann::ordered_json field_json(const AppSettings& s, const Member& member) {
    return std::visit([&s](auto pointer) { return nlohmann::ordered_json(s.*pointer); }, member);
}

// Keys missing from the document keep the struct defaults and unknown keys are ignored;
// normalisation at the end clamps whatever was read.
AppSettings settings_from(const nlohmann::json& document) {
    AppSettings s;
    for (const auto& field : FIELDS) {
        const auto found = document.find(field.key);
        if (found != document.end()) take_if_typed(s, field.member, *found);
    }
    return s.normalized();
}

}  // namespace

AppSettings AppSettings::normalized() const {
    AppSettings out = *this;
    // Any theme outside THEMES, the empty string included, falls back to the default "system".
    if (std::find(THEMES.begin(), THEMES.end(), out.theme) == THEMES.end()) out.theme = "system";
    // Any other language code becomes "", the automatic choice.
    if (out.language != "" && out.language != "pt" && out.language != "en") out.language = "";
    out.health_interval = std::clamp(out.health_interval, MIN_HEALTH_INTERVAL, MAX_HEALTH_INTERVAL);
    // NaN has no place in the range; it falls back to the default.
    out.knock_timeout = std::isnan(out.knock_timeout)
                            ? AppSettings{}.knock_timeout
                            : std::clamp(out.knock_timeout, MIN_KNOCK_TIMEOUT, MAX_KNOCK_TIMEOUT);
    // A saturated INT_MIN from the file ends up as 1 here, and INT_MAX as 10.
    out.knock_attempts = std::clamp(out.knock_attempts, MIN_KNOCK_ATTEMPTS, MAX_KNOCK_ATTEMPTS);
    out.last_profile_id = utf8_prefix(out.last_profile_id, MAX_PROFILE_ID_CHARS);
    return out;
}

AppSettings load_settings() {
    // The try covers data_dir() and read_file, which can throw; the parse below is non-throwing.
    try {
        const auto text = read_file(data_dir() / SETTINGS_FILE);
        // When read_file yields no text, the defaults are returned.
        if (!text) return {};
        // Malformed text gives a discarded value rather than an exception, and the object check
        // below rejects it.
        const auto document = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
        // Valid JSON that is not an object, such as an array or a bare number, also yields the
        // defaults.
        if (!document.is_object()) return {};
        return settings_from(document);
    } catch (const std::exception&) {
        // Any failure (folder not creatable, unreadable file) costs only the user's choices.
        return {};
    }
}

std::string settings_text(const AppSettings& s) {
    // Writing the normalised copy keeps out-of-range values out of the file, whatever the caller
    // passed.
    const AppSettings normal = s.normalized();
    // ordered_json keeps insertion order, so the keys come out in FIELDS order instead of sorted.
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    for (const auto& field : FIELDS) document[std::string(field.key)] = field_json(normal, field.member);
    return json_text::dumps(document, json_text::indented(2)) + "\n";
}

void save_settings(const AppSettings& s) {
    // Unlike load_settings, nothing here catches, so a failed write propagates to the caller.
    atomic_write(data_dir() / SETTINGS_FILE, settings_text(s));
}

}  // namespace tavro::storage
