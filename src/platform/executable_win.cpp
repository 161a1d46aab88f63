// The running executable on Windows, from the module file name of the process.
#include <windows.h>

#include <vector>

#include "platform/executable.h"

namespace tavro::platform {

std::optional<std::filesystem::path> executable_path() {
    // Paths may exceed MAX_PATH; grow the buffer until the name fits.
    constexpr DWORD LONGEST_PATH = 32768;
    for (DWORD size = MAX_PATH; size <= LONGEST_PATH; size *= 2) {
        std::vector<wchar_t> buffer(size);
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (length == 0) return std::nullopt;
        if (length < size) return std::filesystem::path(std::wstring(buffer.data(), length));
    }
    return std::nullopt;
}

}  // namespace tavro::platform
