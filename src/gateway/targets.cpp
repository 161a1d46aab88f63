// Target validation.
#include "gateway/targets.h"

#include "gateway/quoted_literal.h"
#include "protocol/constants.h"
#include "protocol/errors.h"

namespace tavro::gateway {

TargetMap validate_targets(const TargetMap& targets) {
    for (const auto& [name, endpoint] : targets) {
        // The length limit counts bytes, not characters, so a multibyte UTF-8 name reaches
        // MAX_TARGET_BYTES with fewer characters.
        if (name.empty() || name.size() > MAX_TARGET_BYTES || !is_valid_utf8(name)) {
            throw ValueError("nome de target inválido: " + quoted_literal(name));
        }
        // The port is a signed 64-bit value, so inputs such as -1 or 70000 stay representable and
        // are rejected here.
        if (endpoint.host.empty() || endpoint.port < 1 || endpoint.port > 65535) {
            throw ValueError("endpoint inválido para " + name);
        }
    }
    // Valid input is returned unchanged as a copy.
    return targets;
}

}  // namespace tavro::gateway
