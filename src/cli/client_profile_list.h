// The profile list as the command line sees it: choosing a profile by id or
// name, the current profile, unique names for added profiles, and the items
// of a profile file or share link to import.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/profiles.h"
#include "storage/settings.h"

namespace tavro::cli {

// The profile whose id, or else whose name, is `key`; ValueError when none.
const storage::Profile& find_profile(const std::vector<storage::Profile>& profiles, std::string_view key);

// `key` when given; otherwise the settings' last used profile, else the first.
// ValueError when the list is empty or `key` matches nothing.
const storage::Profile& choose_profile(const std::vector<storage::Profile>& profiles,
                                       const std::optional<std::string>& key,
                                       const storage::AppSettings& settings);

// `name`, or "name (2)", "name (3)", ... whichever no profile in the list has
// yet. The counter stays visible when validation later cuts long names.
std::string unique_name(const std::vector<storage::Profile>& profiles, const std::string& name);

// What to import from `text`: a share link gives one validated profile; JSON
// text gives each item of a list (or the single object) without its "id",
// not yet validated. ValueError for a bad link or unreadable JSON.
std::vector<storage::Profile> import_items(std::string_view text);

// "label → :port" joined by ", " ("auto" for port 0), as the servers page lists services.
std::string describe_services(const storage::Profile& profile);

}  // namespace tavro::cli
