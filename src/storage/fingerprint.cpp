// Key fingerprints.
#include "storage/fingerprint.h"

#include <string_view>

#include "protocol/crypto/primitives.h"

namespace tavro::storage {

namespace {
// The explicit length 12 keeps the trailing NUL byte in the label; a view built from the literal
// alone would stop before it.
constexpr std::string_view kLabel{"tavrovpn-fp\0", 12};
constexpr std::size_t kDigestBytesShown = 16;
constexpr std::size_t kGroupDigits = 4;
}  // namespace

std::string fingerprint(ByteView pub) {
    const Bytes digest = crypto::sha256(concat(as_bytes(kLabel), pub));
    const std::string hex = to_hex(ByteView(digest).first(kDigestBytesShown));
    std::string text;
    // The 16 shown bytes give 32 hex digits, cut at 0, 4, ... 28 into 8 groups with 7 colons: 39
    // characters.
    for (std::size_t i = 0; i < hex.size(); i += kGroupDigits) {
        if (i > 0) text += ':';
        text += hex.substr(i, kGroupDigits);
    }
    return text;
}

}  // namespace tavro::storage
