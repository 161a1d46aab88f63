// Windows data protection: one CryptProtectData / CryptUnprotectData call per
// operation, bound to the current user (no machine-wide flag), never prompting.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <wincrypt.h>
#include <windows.h>

#include <limits>
#include <string>

#include "platform/dpapi.h"

#ifdef _MSC_VER
#pragma comment(lib, "crypt32.lib")
#endif

namespace tavro::platform {

namespace {

constexpr DWORD kUiForbidden = CRYPTPROTECT_UI_FORBIDDEN;  // = 1

// Frees the output buffer the data-protection call allocated, whatever happens after the call.
class LocalBuffer {
public:
    explicit LocalBuffer(DATA_BLOB& blob) : blob_(blob) {}
    ~LocalBuffer() {
        if (blob_.pbData != nullptr) {
            if (blob_.cbData > 0) SecureZeroMemory(blob_.pbData, blob_.cbData);
            ::LocalFree(blob_.pbData);
        }
    }
    LocalBuffer(const LocalBuffer&) = delete;
    LocalBuffer& operator=(const LocalBuffer&) = delete;

private:
    DATA_BLOB& blob_;
};

[[noreturn]] void throw_refused(DWORD code) {
    throw DpapiError("DPAPI recusou a chave (outro usuário/máquina ou arquivo adulterado) [erro " +
                     std::to_string(code) + "]");
}

// The API's blobs take a non-const pointer, but neither call writes through the input.
DATA_BLOB describe(ByteView data) {
    if (data.size() > std::numeric_limits<DWORD>::max()) throw_refused(ERROR_INVALID_PARAMETER);
    DATA_BLOB blob{};
    blob.cbData = static_cast<DWORD>(data.size());
    blob.pbData = const_cast<BYTE*>(data.data());
    return blob;
}

}  // namespace

Bytes dpapi_protect(ByteView data, ByteView entropy, std::string_view description) {
    DATA_BLOB input = describe(data);
    DATA_BLOB extra = describe(entropy);
    DATA_BLOB output{};
    const std::wstring wide_description(description.begin(), description.end());  // ASCII text
    if (!::CryptProtectData(&input, wide_description.c_str(), &extra, nullptr, nullptr, kUiForbidden,
                            &output)) {
        throw_refused(::GetLastError());
    }
    LocalBuffer release(output);
    return Bytes(output.pbData, output.pbData + output.cbData);
}

SecretBytes dpapi_unprotect(ByteView blob, ByteView entropy) {
    DATA_BLOB input = describe(blob);
    DATA_BLOB extra = describe(entropy);
    DATA_BLOB output{};
    if (!::CryptUnprotectData(&input, nullptr, &extra, nullptr, nullptr, kUiForbidden, &output)) {
        throw_refused(::GetLastError());
    }
    LocalBuffer release(output);
    return SecretBytes(ByteView(output.pbData, output.cbData));
}

}  // namespace tavro::platform
