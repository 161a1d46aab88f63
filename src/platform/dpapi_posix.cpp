// Stand-in for the Windows data-protection calls on other platforms.
#include "platform/dpapi.h"

namespace tavro::platform {

namespace {
constexpr const char* kUnavailable = "DPAPI só existe no Windows";
}

Bytes dpapi_protect(ByteView, ByteView, std::string_view) {
    throw DpapiError(kUnavailable);
}

SecretBytes dpapi_unprotect(ByteView, ByteView) {
    throw DpapiError(kUnavailable);
}

}  // namespace tavro::platform
