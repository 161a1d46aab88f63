// Locating and creating the data folder.
#include "storage/data_dir.h"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/environment.h"
#include "protocol/errors.h"
#include "storage/text_util.h"

namespace tavro::storage {

namespace fs = std::filesystem;

namespace {

// Values are UTF-8 on every platform; a path built from UTF-8 keeps non-ASCII names.
std::optional<fs::path> env_path(std::string_view name) {
    // An empty variable counts as unset here, so callers fall through to the next location instead
    // of building a path from an empty string.
    auto value = platform::non_empty_env(name);
    if (!value) return std::nullopt;
    // Building the path from a u8string makes the bytes be read as UTF-8 rather than in the narrow
    // native encoding, which on Windows would garble non-ASCII folder names.
    return fs::path(std::u8string(value->begin(), value->end()));
}

fs::path home_folder() {
#ifdef _WIN32
    if (auto profile = env_path("USERPROFILE")) return *profile;
    auto drive = env_path("HOMEDRIVE");
    auto rest = env_path("HOMEPATH");
    // The two native strings are joined by plain concatenation because HOMEPATH already begins
    // with its separator: "C:" and "\Users\name" give "C:\Users\name".
    if (drive && rest) return drive->native() + rest->native();
#else
    if (auto home = env_path("HOME")) return *home;
#endif
    throw OsError("não foi possível determinar a pasta pessoal do usuário");
}

}  // namespace

fs::path ensure_folder(fs::path folder) {
    std::error_code error;
    // The error_code overload turns a failure into OsError with the system message; a folder that
    // already exists is not an error.
    fs::create_directories(folder, error);
    if (error) throw OsError("não foi possível criar a pasta " + path_text(folder) + ": " + error.message());
    return folder;
}

fs::path data_dir() {
    // TAVROVPN_HOME is the data folder itself, with no "TavroVPN" appended, unlike the APPDATA and
    // home-folder cases below.
    if (auto home = env_path("TAVROVPN_HOME")) return ensure_folder(*home);
    if (auto appdata = env_path("APPDATA")) return ensure_folder(*appdata / "TavroVPN");
    return ensure_folder(home_folder() / "TavroVPN");
}

fs::path keys_dir() {
    return ensure_folder(data_dir() / "keys");
}

}  // namespace tavro::storage
