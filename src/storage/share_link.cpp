// Encoding and decoding of profile share links.
#include "storage/share_link.h"

#include "protocol/base64.h"
#include "protocol/errors.h"
#include "protocol/json_text.h"
#include "storage/text_util.h"
#include "storage/unicode_text.h"

namespace tavro::storage {

// The id is dropped because the receiver assigns a fresh one. The JSON is compact with non-ASCII
// kept as UTF-8, then URL-safe Base64 with no padding.
std::string profile_share_link(const Profile& profile) {
    Profile shared = serializable(validate_profile(profile));
    shared.erase("id");
    const std::string json = json_text::dumps(shared, json_text::compact(/*ensure_ascii=*/false));
    return std::string(SHARE_PREFIX) +
           base64::encode(as_bytes(json), base64::Alphabet::url_safe, /*pad=*/false);
}

Profile profile_from_share_link(std::string_view link, const crypto::BuildEnv& env) {
    // Whitespace picked up when the link is pasted, Unicode spaces included, is removed before the
    // prefix check.
    const std::string_view text = strip_unicode_space(link);
    if (!text.starts_with(SHARE_PREFIX)) throw ValueError("não é um link tavrovpn://perfil/");
    const std::string_view payload = text.substr(SHARE_PREFIX.size());
    // Counted in characters, as the user sees the link.
    if (payload.size() > MAX_SHARE_PAYLOAD && utf8_length(payload) > MAX_SHARE_PAYLOAD) {
        throw ValueError("link grande demais");
    }

    const auto bytes = base64::decode(payload, base64::Alphabet::url_safe, base64::Padding::optional);
    const std::string json = bytes ? to_string(*bytes) : std::string();
    // Undecodable Base64 and decoded bytes that are not valid UTF-8 both count as corruption,
    // before any JSON parsing.
    if (!bytes || !is_valid_utf8(json)) throw ValueError("link de perfil corrompido");
    // The parse is non-throwing; anything other than a JSON object is rejected on the next line.
    Profile profile = Profile::parse(json, nullptr, /*allow_exceptions=*/false);
    if (!profile.is_object()) throw ValueError("link de perfil corrompido");

    // Any id the link carries is discarded before validation.
    profile.erase("id");
    return validate_profile(profile, 0, env);
}

}  // namespace tavro::storage
