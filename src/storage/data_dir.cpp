// Locating and creating the data folder.
#include "storage/data_dir.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "protocol/errors.h"

namespace tavro::storage {

namespace fs = std::filesystem;

namespace {

// Read as a path so that non-ASCII folder names survive on Windows too.
std::optional<fs::path> non_empty_env(std::string_view name) {
#ifdef _WIN32
    const std::wstring wide_name(name.begin(), name.end());  // variable names are ASCII
    const wchar_t* value = _wgetenv(wide_name.c_str());
    if (value == nullptr || *value == L'\0') return std::nullopt;
    return fs::path(value);
#else
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || *value == '\0') return std::nullopt;
    return fs::path(value);
#endif
}

fs::path home_folder() {
#ifdef _WIN32
    if (auto profile = non_empty_env("USERPROFILE")) return *profile;
    auto drive = non_empty_env("HOMEDRIVE");
    auto rest = non_empty_env("HOMEPATH");
    if (drive && rest) return drive->native() + rest->native();
#else
    if (auto home = non_empty_env("HOME")) return *home;
#endif
    throw OsError("não foi possível determinar a pasta pessoal do usuário");
}

fs::path ensure_folder(fs::path folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw OsError("não foi possível criar a pasta " + folder.string() + ": " + error.message());
    return folder;
}

}  // namespace

fs::path data_dir() {
    if (auto home = non_empty_env("TAVROVPN_HOME")) return ensure_folder(*home);
    if (auto appdata = non_empty_env("APPDATA")) return ensure_folder(*appdata / "TavroVPN");
    return ensure_folder(home_folder() / "TavroVPN");
}

fs::path keys_dir() {
    return ensure_folder(data_dir() / "keys");
}

}  // namespace tavro::storage
