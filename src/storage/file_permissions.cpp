// Owner-only permission changes that ignore failure.
#include "storage/file_permissions.h"

#include <system_error>

#include "protocol/errors.h"

namespace tavro::storage {

// std::filesystem errors derive from std::system_error, so both they and OsError are swallowed;
// any other exception type still propagates.
void suppress_permission_errors(const std::function<void()>& change) {
    try {
        change();
    } catch (const std::system_error&) {
    } catch (const OsError&) {
    }
}

void restrict_to_owner(const std::filesystem::path& path) {
    suppress_permission_errors([&] {
        namespace fs = std::filesystem;
        // The replace option sets exactly these two bits, clearing every group, other and execute
        // bit that was there before.
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    });
}

}  // namespace tavro::storage
