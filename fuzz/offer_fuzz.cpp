// Fuzzes VPN reply validation: any bytes that parse as JSON go through
// parse_offer and ipv4, which may refuse only with ValueError, and whatever
// they accept must give a configuration text of exactly ten lines.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "protocol/errors.h"
#include "protocol/wg/offer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto reply = nlohmann::json::parse(data, data + size, nullptr, false);
    if (reply.is_discarded()) return 0;
    for (const bool ad_block : {false, true}) {
        try {
            const auto config = tavro::wg::parse_offer(reply, "private", "203.0.113.7", ad_block);
            const std::string conf = config.to_conf();
            if (std::count(conf.begin(), conf.end(), '\n') != 10) std::abort();
        } catch (const tavro::ValueError&) {
        }
    }
    try {
        tavro::wg::ipv4(reply);
    } catch (const tavro::ValueError&) {
    }
    return 0;
}
