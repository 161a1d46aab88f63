// Profile lookup, unique names and import items for the profile commands.
#include "cli/client_profile_list.h"

#include <algorithm>

#include "protocol/errors.h"
#include "storage/i18n.h"
#include "storage/share_link.h"
#include "storage/text_util.h"
#include "storage/unicode_text.h"

namespace tavro::cli {

namespace {

// Validation keeps the first 60 characters of a name.
constexpr std::size_t MAX_NAME_CHARS = 60;

// Names are compared byte for byte, so names that differ only in case or Unicode form count as
// different.
bool name_taken(const std::vector<storage::Profile>& profiles, const std::string& name) {
    return std::any_of(profiles.begin(), profiles.end(),
                       [&](const storage::Profile& p) { return p.value("name", std::string{}) == name; });
}

}  // namespace

// All ids are checked before any name, so a key that is one profile's id and another's name picks
// the id match. Among duplicates, the first in list order wins.
const storage::Profile& find_profile(const std::vector<storage::Profile>& profiles, std::string_view key) {
    for (const auto& p : profiles) {
        if (p.value("id", std::string{}) == key) return p;
    }
    for (const auto& p : profiles) {
        if (p.value("name", std::string{}) == key) return p;
    }
    throw ValueError("perfil não encontrado: " + std::string(key));
}

// An empty list is refused even when a key is given. An explicit key must match or find_profile
// throws. Without a key, the profile whose id equals last_profile_id is chosen, else the first in
// the list.
const storage::Profile& choose_profile(const std::vector<storage::Profile>& profiles,
                                       const std::optional<std::string>& key,
                                       const storage::AppSettings& settings) {
    if (profiles.empty()) throw ValueError(i18n::t("Nenhum servidor ainda."));
    if (key) return find_profile(profiles, *key);
    for (const auto& p : profiles) {
        if (p.value("id", std::string{}) == settings.last_profile_id) return p;
    }
    return profiles.front();
}

std::string unique_name(const std::vector<storage::Profile>& profiles, const std::string& name) {
    if (!name_taken(profiles, name)) return name;
    // Length counts code points for valid UTF-8 and bytes otherwise, matching the 60-character
    // limit of validation.
    const std::size_t name_chars = storage::is_valid_utf8(name) ? storage::utf8_length(name) : name.size();
    // The list holds at most as many names as it has profiles, so this ends.
    for (std::size_t counter = 2;; ++counter) {
        const std::string suffix = " (" + std::to_string(counter) + ")";
        std::string candidate = name + suffix;
        // A name too long for its suffix is cut so the whole stays at 60; for example, a
        // 59-character name with " (2)" (4 characters) is cut to 56 characters before the suffix
        // is added.
        if (name_chars + suffix.size() > MAX_NAME_CHARS) {
            candidate = storage::utf8_prefix(name, MAX_NAME_CHARS - suffix.size()) + suffix;
        }
        if (!name_taken(profiles, candidate)) return candidate;
    }
}

std::vector<storage::Profile> import_items(std::string_view text) {
    const auto stripped = storage::strip(text);
    // The share-link prefix is tested on the stripped text, so surrounding whitespace or line ends
    // still yield a single profile from the link.
    if (stripped.rfind(storage::SHARE_PREFIX, 0) == 0) {
        return {storage::profile_from_share_link(stripped)};
    }
    // Parsing runs with exceptions off, so bad JSON comes back as a discarded value and is turned
    // into a ValueError here.
    auto parsed = storage::Profile::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) throw ValueError("arquivo de perfil ilegível");
    std::vector<storage::Profile> items;
    // A JSON array gives one item per element; any other value becomes a single item.
    if (parsed.is_array()) {
        for (auto& item : parsed) items.push_back(std::move(item));
    } else {
        items.push_back(std::move(parsed));
    }
    // Imported profiles always get a new id.
    for (auto& item : items) {
        // Only object items lose their "id"; other JSON values are returned as they are.
        if (item.is_object()) item.erase("id");
    }
    return items;
}

// For example, forwards [{label "web", local_port 8080}, {label "ssh"}] gives "web → :8080, ssh →
// :auto", because a missing or zero port is shown as "auto".
std::string describe_services(const storage::Profile& profile) {
    std::string out;
    for (const auto& f : profile.value("forwards", storage::Profile::array())) {
        if (!out.empty()) out += ", ";
        const int port = f.value("local_port", 0);
        out += f.value("label", std::string{}) + " → :" + (port == 0 ? "auto" : std::to_string(port));
    }
    return out;
}

}  // namespace tavro::cli
