// Windows registry access for autostart (the current user's Run key) and for
// the language the installer recorded, plus the user's interface language.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/registry.h"
#include "protocol/errors.h"

namespace tavro::platform {
namespace {

// These paths are relative to HKEY_CURRENT_USER, so only the current user's settings are read or
// changed.
constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* APP_KEY = L"Software\\TavroVPN";
constexpr const wchar_t* LANGUAGE_VALUE = L"Language";

// `code` is the status the registry call returned. These APIs report errors that way, not through
// GetLastError.
[[noreturn]] void fail(const char* operation, LONG code) {
    throw OsError(std::string("registro: ") + operation + " falhou (erro " + std::to_string(code) + ")");
}

std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // MB_ERR_INVALID_CHARS makes invalid UTF-8 return 0. That becomes an OsError instead of
    // silently replaced characters.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) throw OsError("registro: texto UTF-8 inválido");
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, out.data(), length);
    return out;
}

std::optional<std::string> narrow(std::wstring_view text) {
    // Empty text gives an empty string, not an absent value. Only invalid UTF-16, such as an
    // unpaired surrogate, gives no value.
    if (text.empty()) return std::string();
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::nullopt;
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, out.data(), length, nullptr,
                        nullptr);
    return out;
}

// An open registry key, closed when it goes out of scope.
class OpenKey {
public:
    OpenKey(HKEY root, const wchar_t* path, REGSAM access) {
        status_ = RegOpenKeyExW(root, path, 0, access, &key_);
        // On failure the handle stays null, so the destructor closes nothing, and the status is
        // kept for the error message.
        if (status_ != ERROR_SUCCESS) key_ = nullptr;
    }
    ~OpenKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    // Moving nulls the source's key so only one object closes it. open_run_key returns its OpenKey
    // by value through this.
    OpenKey(OpenKey&& other) noexcept : key_(other.key_), status_(other.status_) { other.key_ = nullptr; }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    OpenKey& operator=(OpenKey&&) = delete;

    bool is_open() const { return key_ != nullptr; }
    LONG status() const { return status_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
    LONG status_ = ERROR_SUCCESS;
};

OpenKey open_run_key() {
    // Read plus set-value access lets the one opened key serve the query, set and delete
    // functions.
    OpenKey key(HKEY_CURRENT_USER, RUN_KEY, KEY_READ | KEY_SET_VALUE);
    if (!key.is_open()) fail("abrir a chave Run", key.status());
    return key;
}

}  // namespace

bool registry_available() {
    return true;
}

bool run_value_exists(std::string_view name) {
    const OpenKey key = open_run_key();
    const std::wstring value_name = widen(name);
    const LONG status = RegQueryValueExW(key.get(), value_name.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_SUCCESS) return true;
    // Only a missing value means false; any other failure throws.
    if (status == ERROR_FILE_NOT_FOUND) return false;
    fail("consultar o valor Run", status);
}

void set_run_value(std::string_view name, std::string_view command) {
    const OpenKey key = open_run_key();
    const std::wstring value_name = widen(name);
    const std::wstring data = widen(command);
    // REG_SZ data is counted in bytes and includes the terminating zero.
    const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    const LONG status = RegSetValueExW(key.get(), value_name.c_str(), 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(data.c_str()), bytes);
    if (status != ERROR_SUCCESS) fail("gravar o valor Run", status);
}

void delete_run_value(std::string_view name) {
    const OpenKey key = open_run_key();
    const std::wstring value_name = widen(name);
    const LONG status = RegDeleteValueW(key.get(), value_name.c_str());
    // Deleting twice is allowed, because ERROR_FILE_NOT_FOUND is accepted like success.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) fail("apagar o valor Run", status);
}

std::optional<std::string> installer_language_value() {
    try {
        DWORD bytes = 0;
        // With no buffer, RegGetValueW only reports the size in bytes. RRF_RT_REG_SZ makes a value
        // of any other type fail.
        LONG status =
            RegGetValueW(HKEY_CURRENT_USER, APP_KEY, LANGUAGE_VALUE, RRF_RT_REG_SZ, nullptr, nullptr, &bytes);
        if (status != ERROR_SUCCESS || bytes == 0) return std::nullopt;
        // The value may change between the two calls; read what fits and retry once.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // One spare element beyond the reported size guarantees a terminating zero; 12 bytes
            // give 7 elements.
            std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
            DWORD capacity = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
            status = RegGetValueW(HKEY_CURRENT_USER, APP_KEY, LANGUAGE_VALUE, RRF_RT_REG_SZ, nullptr,
                                  buffer.data(), &capacity);
            // The view ends at the first zero, so the text is taken up to the terminator.
            if (status == ERROR_SUCCESS) return narrow(std::wstring_view(buffer.data()));
            if (status != ERROR_MORE_DATA) return std::nullopt;
            // ERROR_MORE_DATA leaves the newly required size in `capacity` for the second attempt.
            // If that attempt also fails, the loop ends and the function gives no value.
            bytes = capacity;
        }
    } catch (const std::exception&) {
        // Treated like a missing value: the installer choice is only a hint.
    }
    return std::nullopt;
}

std::optional<unsigned> user_ui_language() {
    // The Windows build always yields a value here.
    return static_cast<unsigned>(GetUserDefaultUILanguage());
}

}  // namespace tavro::platform
