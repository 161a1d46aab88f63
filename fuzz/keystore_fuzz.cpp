// Unsealing arbitrary key documents with a fixed passphrase: every failure
// must be a KeyStoreError, and a document that opens must give 32 bytes.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "storage/keystore.h"
#include "storage/text_util.h"

namespace {

// Documents whose scrypt would cost more than the smallest accepted one are
// skipped: the bounds check itself is still exercised by every other input,
// and a 4 GiB derivation would only make the fuzzer run out of memory.
bool too_costly(const nlohmann::json& document) {
    if (!document.is_object()) return false;
    auto kdf = document.find("kdf");
    if (kdf == document.end() || !kdf->is_object()) return false;
    double cost = 1;
    for (const char* name : {"n", "r", "p"}) {
        auto member = kdf->find(name);
        if (member == kdf->end()) return false;
        double value = 0;
        if (member->is_number()) {
            value = member->get<double>();
        } else if (member->is_string()) {
            value = std::strtod(member->get_ref<const std::string&>().c_str(), nullptr);
        } else {
            return false;
        }
        cost *= value < 1 ? 1 : value;
    }
    return cost > 16384.0 * 8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = nlohmann::json::parse(tavro::storage::strip(text), nullptr, false);
    if (!parsed.is_discarded() && too_costly(parsed)) return 0;
    try {
        const auto opened = tavro::storage::unseal(text, "fuzz passphrase");
        if (opened.key.size() != 32) std::abort();
    } catch (const tavro::storage::KeyStoreError&) {
    }
    return 0;
}
