// Feeds arbitrary text to profile_from_share_link, half of the time behind the
// link prefix so that the decoder and the profile validation are reached.
// Only ValueError may come out; a decoded profile must survive a round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "protocol/errors.h"
#include "storage/share_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string link(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1) != 0) link.insert(0, tavro::storage::SHARE_PREFIX);
    tavro::storage::Profile profile;
    try {
        profile = tavro::storage::profile_from_share_link(link);
    } catch (const tavro::ValueError&) {
        return 0;
    }
    // A profile that came in through a link must go out and back in unchanged.
    tavro::storage::Profile again =
        tavro::storage::profile_from_share_link(tavro::storage::profile_share_link(profile));
    profile.erase("id");
    again.erase("id");
    if (profile != again) std::abort();
    return 0;
}
