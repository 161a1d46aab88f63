// The desktop application's preferences: the record, its defaults and limits,
// and the tolerant reader and exact writer of "settings.json".
#pragma once

#include <array>
#include <mutex>
#include <string>
#include <string_view>

namespace tavro::storage {

inline constexpr std::array<std::string_view, 3> THEMES = {"system", "light", "dark"};

inline constexpr std::string_view SETTINGS_FILE = "settings.json";

// One plain value; threads other than the interface thread get copies (see
// SharedSettings), never a reference to the live record.
struct AppSettings {
    std::string theme = "system";
    std::string language;  // "" automatic, "pt", "en"
    bool auto_reconnect = true;
    int health_interval = 20;  // seconds between gateway checks
    bool connect_on_start = false;
    std::string last_profile_id;
    bool start_with_windows = false;
    bool start_minimized = false;
    bool minimize_to_tray = true;
    bool notifications = true;
    double knock_timeout = 2.0;  // seconds per knock attempt
    int knock_attempts = 3;
    bool vpn_ad_block = false;

    // A copy with every field brought into its allowed range; this one is unchanged.
    AppSettings normalized() const;

    bool operator==(const AppSettings&) const = default;
};

// The settings from the data folder. Never fails: an unreadable or malformed
// file gives the defaults, and a field of the wrong JSON type its default.
AppSettings load_settings();

// The file text for `s`: its normalised copy as indented JSON, keys in field
// order, non-ASCII escaped, knock_timeout always with a fractional part.
std::string settings_text(const AppSettings& s);

// Writes settings_text(s) atomically; file-system errors reach the caller.
void save_settings(const AppSettings& s);

// The one live record shared between the interface thread, which changes it,
// and the connection threads, which read a fresh copy at every use.
class SharedSettings {
public:
    explicit SharedSettings(AppSettings initial = {}) : value_(std::move(initial)) {}

    AppSettings get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void set(AppSettings value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

private:
    mutable std::mutex mutex_;
    AppSettings value_;
};

}  // namespace tavro::storage
