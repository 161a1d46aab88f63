// Fuzzes the key-text and Base64 decoders: they never fail other than by
// refusing, and whatever they accept re-encodes to the very same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "protocol/base64.h"
#include "protocol/errors.h"
#include "protocol/wg/keys.h"

namespace {

// Decodes with one alphabet and padding mode and stops on a refusal; any accepted text must come
// back unchanged from encode, so two different texts can never decode to the same bytes.
void check_decoder(const std::string& text, tavro::base64::Alphabet alphabet,
                   tavro::base64::Padding padding) {
    const auto decoded = tavro::base64::decode(text, alphabet, padding);
    if (!decoded) return;
    // Padded Base64 always has a length that is a multiple of 4, so the length decides how to
    // re-encode: one byte gives 4 characters padded and 2 unpadded.
    const bool padded = text.size() % 4 == 0;
    if (tavro::base64::encode(*decoded, alphabet, padded) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    using tavro::base64::Alphabet;
    using tavro::base64::Padding;
    // The same text goes through all four combinations of alphabet and padding mode.
    for (const Alphabet alphabet : {Alphabet::standard, Alphabet::url_safe}) {
        for (const Padding padding : {Padding::required, Padding::optional})
            check_decoder(text, alphabet, padding);
    }
    // The key check has to agree with decode_key: a refused text (ValueError) must not be valid,
    // and an accepted one must re-encode to the same text and be valid exactly when it decodes to
    // 32 bytes.
    const bool valid = tavro::wg::is_valid_key(text);
    try {
        const tavro::Bytes raw = tavro::wg::decode_key(text);
        if (tavro::wg::encode_key(raw) != text) std::abort();
        if (valid != (raw.size() == 32)) std::abort();
    } catch (const tavro::ValueError&) {
        if (valid) std::abort();
    }
    return 0;
}
