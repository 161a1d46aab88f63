// Display texts for numbers and core errors: byte counts, rates, durations,
// and the translation of validator messages that carry a location prefix.
#pragma once

#include <QString>
#include <cstdint>
#include <string_view>

namespace tavro::app {

// "0 B", "1.5 KB", "953.7 MB", "2048.0 GB": binary units, none above GB.
QString fmt_bytes(std::uint64_t n);

// fmt_bytes of the rate truncated to whole bytes, then "/s"; negative or
// non-finite rates count as 0.
QString fmt_rate(double bytes_per_second);

// "H:MM:SS" with unbounded hours; negative or non-finite values count as 0.
QString fmt_duration(double seconds);

// A core error text in the current language. "perfil N[, serviço M]: …"
// loses the profile number and keeps the service number; anything else is
// translated as a key and comes back unchanged when the table lacks it.
QString translate_error(std::string_view text);
QString translate_error(const QString& text);

}  // namespace tavro::app
