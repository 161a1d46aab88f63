// Which log entries the logs page shows (filter by kind, text search) and how
// one entry reads as a line of text.
#pragma once

#include <QString>
#include <array>
#include <string_view>

#include "app/log_store.h"

namespace tavro::app {

struct LogFilter {
    std::string_view label;                  // translation key, also the filter's identity
    std::array<std::string_view, 3> scopes;  // all empty: no scope condition
    bool errors_only = false;
};

inline constexpr std::array<LogFilter, 6> FILTERS = {{
    {"Tudo", {}, false},
    {"Conexão", {"vpn"}, false},
    {"SPA", {"spa"}, false},
    {"Túnel", {"tunnel", "forward"}, false},
    {"Gateway", {"auth", "gateway", "firewall"}, false},
    {"Erros", {}, true},
}};

// Portuguese stems matched in any interface language (core texts that carry
// them, such as the embedded gateway's events, are never translated).
inline constexpr std::array<std::string_view, 8> ERROR_WORDS = {"falh", "negad",        "inválid", "recus",
                                                                "erro", "sem resposta", "perdida", "revogad"};

// True when the entry passes `filter` (a FILTERS label; unknown labels pass
// everything) and contains `search`, ignoring case, in "{scope} {message}".
// A search of blanks only is no search.
bool matches(const LogEntry& entry, std::string_view filter, const QString& search);

// "HH:MM:SS  [scope]  message", local time.
QString format_entry(const LogEntry& entry);

}  // namespace tavro::app
