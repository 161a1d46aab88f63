// Windows implementation of the durable-file calls (CreateFileW/FlushFileBuffers/MoveFileExW).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "platform/durable_file.h"
#include "protocol/errors.h"

namespace tavro::platform {

namespace {

// The path is reported as UTF-8 (u8string yields char8_t, copied byte for byte into std::string)
// and the error as its number.
[[noreturn]] void throw_os_error(const char* operation, const std::filesystem::path& path, DWORD error) {
    const auto utf8 = path.u8string();
    throw OsError(std::string(operation) + " falhou: " + std::string(utf8.begin(), utf8.end()) + ": [erro " +
                  std::to_string(error) + "]");
}

}  // namespace

DurableFile::Handle DurableFile::invalid_handle() {
    return INVALID_HANDLE_VALUE;
}

DurableFile::DurableFile(Handle handle, std::filesystem::path path)
    : handle_(handle), path_(std::move(path)) {}

DurableFile DurableFile::create_new(const std::filesystem::path& path) {
    // No sharing while we write; the file inherits the folder's (per-user) ACL.
    HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CREATE_NEW fails when the name exists, so an existing file is never opened or truncated.
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = ::GetLastError();
        // Either code for an existing name gives an unopened file, which the caller detects with
        // is_open.
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return DurableFile{};
        throw_os_error("CreateFileW", path, error);
    }
    return DurableFile(handle, path);
}

DurableFile::~DurableFile() {
    release();
}

DurableFile::DurableFile(DurableFile&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)) {
    // The source gives up its handle so its destructor does not close it.
    other.handle_ = invalid_handle();
}

DurableFile& DurableFile::operator=(DurableFile&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = invalid_handle();
    }
    return *this;
}

bool DurableFile::is_open() const {
    return handle_ != INVALID_HANDLE_VALUE;
}

// CloseHandle failures are ignored here since this runs from noexcept paths; close() reports them.
void DurableFile::release() noexcept {
    if (handle_ != INVALID_HANDLE_VALUE) {
        ::CloseHandle(handle_);
        handle_ = invalid_handle();
    }
}

void DurableFile::write_all(std::string_view data) {
    while (!data.empty()) {
        // WriteFile takes a DWORD length, so data goes out in pieces of at most 0x40000000 bytes
        // (1 GiB): a 3,000,000,000-byte view needs at least three calls.
        DWORD chunk = data.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(data.size());
        DWORD written = 0;
        if (!::WriteFile(handle_, data.data(), chunk, &written, nullptr)) {
            throw_os_error("WriteFile", path_, ::GetLastError());
        }
        // Advancing by `written` also covers a call that took less than the chunk.
        data.remove_prefix(written);
    }
}

void DurableFile::sync() {
    if (!::FlushFileBuffers(handle_)) throw_os_error("FlushFileBuffers", path_, ::GetLastError());
}

void DurableFile::close() {
    HANDLE handle = handle_;
    // handle_ is cleared first so a failed CloseHandle is not followed by a second close from the
    // destructor.
    handle_ = invalid_handle();
    if (handle != INVALID_HANDLE_VALUE && !::CloseHandle(handle)) {
        throw_os_error("CloseHandle", path_, ::GetLastError());
    }
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // REPLACE_EXISTING lets the move overwrite `to`; WRITE_THROUGH makes the call return only once
    // the move is flushed.
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw_os_error("MoveFileExW", to, ::GetLastError());
    }
}

bool move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing name.
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    DWORD error = ::GetLastError();
    // Both codes count as the name being taken, and both files stay as they were; any other
    // failure throws.
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
    throw_os_error("MoveFileExW", to, error);
}

void sync_folder(const std::filesystem::path&) {
    // MOVEFILE_WRITE_THROUGH already waits until the move is on disk.
}

}  // namespace tavro::platform
