// Where the program keeps its files: the per-user data folder and its "keys" folder.
#pragma once

#include <filesystem>

namespace tavro::storage {

// $TAVROVPN_HOME when set and non-empty (used unchanged); otherwise "TavroVPN"
// inside $APPDATA, or inside the home folder when APPDATA is unset or empty.
// The environment is re-read on every call; the folder is created when missing.
std::filesystem::path data_dir();

// Creates `folder` and its missing parents; OsError on failure. Returns `folder`.
std::filesystem::path ensure_folder(std::filesystem::path folder);

// data_dir() / "keys", created when missing.
std::filesystem::path keys_dir();

}  // namespace tavro::storage
