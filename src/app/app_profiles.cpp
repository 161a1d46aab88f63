// The shell's profile list and settings record: loading, selection, changes
// and saving, with a rejected profile file kept aside before it is replaced.
#include <algorithm>
#include <exception>

#include "log_store.h"
#include "protocol/errors.h"
#include "rejected_file.h"
#include "storage/data_dir.h"
#include "storage/i18n.h"
#include "storage/identity_keys.h"
#include "tavro_app.h"
#include "widgets/formatting.h"
#include "widgets/text.h"

namespace tavro::app {

namespace {

// A profile without a "name" counts as having an empty name.
bool name_taken(const std::vector<storage::Profile>& profiles, const std::string& name) {
    return std::any_of(profiles.begin(), profiles.end(),
                       [&](const storage::Profile& p) { return p.value("name", std::string()) == name; });
}

// "Office", then "Office (2)", "Office (3)", ...
std::string unique_name(const std::vector<storage::Profile>& profiles, const std::string& name) {
    // The counter is always added to the original name, not to the last candidate; with "Office"
    // and "Office (2)" taken, the result is "Office (3)".
    std::string candidate = name;
    for (int counter = 2; name_taken(profiles, candidate); ++counter) {
        candidate = name + " (" + std::to_string(counter) + ")";
    }
    return candidate;
}

// A profile without an "id" gives an empty string, which any other id-less profile also matches.
std::string profile_id(const storage::Profile& profile) {
    return profile.value("id", std::string());
}

}  // namespace

void TavroApp::load_profiles_file() {
    try {
        profiles_ = storage::load_profiles();
    } catch (const ValueError& rejection) {
        profiles_.clear();
        profiles_file_rejected_ = true;
        logs_->add("vpn", i18n::t("profiles.json ignorado: {erro}", {{"erro", rejection}}));
    }
}

std::optional<storage::Profile> TavroApp::current_profile() const {
    if (profiles_.empty()) return std::nullopt;
    for (const auto& profile : profiles_) {
        // The profile whose id matches last_profile_id wins; when none matches, the first profile
        // is current.
        if (profile_id(profile) == settings_.last_profile_id) return profile;
    }
    return profiles_.front();
}

void TavroApp::select_profile(const std::string& id) {
    // The choice is stored through update_settings. The home page always refreshes, and the
    // servers page only when it is the one shown.
    update_settings([&](storage::AppSettings& s) { s.last_profile_id = id; });
    if (Page* home = page(QStringLiteral("home"))) home->refresh_profiles();
    if (current_ == QStringLiteral("servers")) {
        if (Page* servers = page(current_)) servers->refresh();
    }
}

void TavroApp::add_profile(storage::Profile profile) {
    // The name is made unique before it is stored, so the list, the selection and the toast all
    // use the same name.
    const std::string name = unique_name(profiles_, profile.value("name", std::string()));
    profile["name"] = name;
    profiles_.push_back(profile);
    save_profiles();
    select_profile(profile_id(profile));
    toast(tq("Servidor “{nome}” adicionado.", {{"nome", name}}));
}

void TavroApp::update_profile(const storage::Profile& profile) {
    const std::string id = profile_id(profile);
    const auto found = std::find_if(profiles_.begin(), profiles_.end(),
                                    [&](const storage::Profile& p) { return profile_id(p) == id; });
    // An id that is not in the list changes nothing: there is no save and no toast.
    if (found == profiles_.end()) return;
    *found = profile;
    save_profiles();
    toast(QStringLiteral("Servidor atualizado."));
}

void TavroApp::remove_profile(const std::string& id) {
    // Every profile with this id is removed. If it was the selected one, current_profile falls
    // back to the first remaining profile.
    std::erase_if(profiles_, [&](const storage::Profile& p) { return profile_id(p) == id; });
    save_profiles();
}

void TavroApp::save_profiles() {
    try {
        if (profiles_file_rejected_) {
            // The rejected file may hold profiles the user still wants: keep it.
            const auto file = storage::data_dir() / storage::PROFILES_FILE;
            // A log line is written only when a copy was made. The flag is cleared either way, so
            // the file is set aside at most once per rejection.
            if (const auto copy = set_aside_rejected(file)) {
                logs_->add("vpn", i18n::t("profiles.json rejeitado guardado como {arquivo}",
                                          {{"arquivo", copy->filename().string()}}));
            }
            profiles_file_rejected_ = false;
        }
        // If setting the file aside throws, this save is skipped and the flag stays set, so the
        // next save tries again.
        storage::save_profiles(profiles_);
    } catch (const std::exception& error) {
        report_save_failure(error);
    }
    // The pages refresh even after a failed save, because the list in memory has changed.
    refresh_after_profiles_change();
}

void TavroApp::refresh_after_profiles_change() {
    if (Page* home = page(QStringLiteral("home"))) home->refresh_profiles();
    if (Page* servers = page(QStringLiteral("servers"))) servers->refresh();
}

void TavroApp::update_settings(const std::function<void(storage::AppSettings&)>& change) {
    // The change goes first to memory, then to the shared copy, then to disk; a failed disk write
    // leaves the first two changed.
    change(settings_);
    shared_settings_.set(settings_);
    save_settings();
}

void TavroApp::save_settings() {
    try {
        storage::save_settings(settings_);
    } catch (const std::exception& error) {
        report_save_failure(error);
    }
}

void TavroApp::report_save_failure(const std::exception& error) {
    // The change stays in memory; the user learns that it was not stored.
    logs_->add("vpn", error.what());
    // The toast shows the translated message, while the log keeps the raw text.
    toast(translate_error(std::string_view(error.what())));
}

void TavroApp::reload_identity() {
    // If ensure_identity throws, the assignment never happens, so identity_, the manager and the
    // page all keep their previous identity.
    identity_ = storage::ensure_identity(identity_name_);
    manager_->set_identity(identity_);
    if (Page* identity_page = page(QStringLiteral("identity"))) identity_page->refresh();
}

}  // namespace tavro::app
