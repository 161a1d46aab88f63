// How gateway components report to their owner: one callback taking
// (scope, text). A failing callback must never break the reporting code.
#pragma once

#include <functional>
#include <string>

#include "protocol/bytes.h"

namespace tavro::gateway {

using EventCallback = std::function<void(const std::string& scope, const std::string& text)>;

// Calls `on_event` when set; anything it throws is swallowed.
inline void emit_event(const EventCallback& on_event, const std::string& scope,
                       const std::string& text) noexcept {
    if (!on_event) return;
    try {
        on_event(scope, text);
    } catch (...) {
    }
}

// First 16 hex digits of an identity followed by an ellipsis, as events show it.
inline std::string short_id(ByteView identity) {
    return to_hex(identity).substr(0, 16) + "\u2026";
}

}  // namespace tavro::gateway
