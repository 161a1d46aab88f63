// The application's colours: light/dark pairs, the colour of each connection
// state, the recurring text colours and the monospaced font for keys and logs.
#pragma once

#include <QColor>
#include <QFont>
#include <array>
#include <cstddef>

#include "client/connection_state.h"

namespace tavro::app {

// A colour for light mode and one for dark mode; single colours repeat.
struct ColorPair {
    const char* light;
    const char* dark;

    constexpr const char* name(bool dark_mode) const { return dark_mode ? dark : light; }
    QColor color(bool dark_mode) const { return QColor(QString::fromLatin1(name(dark_mode))); }
};

inline constexpr ColorPair GREEN{"#2fa36b", "#2fa36b"};
inline constexpr ColorPair AMBER{"#d49a1c", "#d49a1c"};
inline constexpr ColorPair RED{"#d9534f", "#d9534f"};
inline constexpr ColorPair GREY{"#9aa5b1", "#6b7785"};
inline constexpr ColorPair MUTED{"#5f6b76", "#9aa5b1"};
inline constexpr ColorPair CARD{"#ffffff", "#232a31"};
inline constexpr ColorPair PAGE{"#f1f4f7", "#171c21"};
inline constexpr ColorPair SIDEBAR{"#e4e9ee", "#11161a"};
inline constexpr ColorPair ACCENT{"#1f6aa5", "#2b7bbd"};

// Normal text: X11 "gray10" in light mode, "gray90" in dark mode.
inline constexpr ColorPair TEXT{"#1a1a1a", "#e5e5e5"};
// Background of list rows (services, authorized clients).
inline constexpr ColorPair ROW{"#f1f4f7", "#1b2127"};
// Hover fills of the danger and positive buttons.
inline constexpr ColorPair RED_HOVER{"#b94541", "#b94541"};
inline constexpr ColorPair GREEN_HOVER{"#278a5a", "#278a5a"};

// Indexed by client::State, in its declaration order.
inline constexpr std::array<ColorPair, 5> STATE_COLORS = {
    GREY,   // DISCONNECTED
    AMBER,  // CONNECTING
    GREEN,  // CONNECTED
    AMBER,  // RECONNECTING
    RED,    // ERROR
};

constexpr ColorPair state_color(client::State state) {
    return STATE_COLORS[static_cast<std::size_t>(state)];
}

static_assert(static_cast<std::size_t>(client::State::ERROR) + 1 == STATE_COLORS.size());

inline constexpr int MONO_POINT_SIZE = 12;

// "Consolas" at size 12 where it exists. Elsewhere the system's fixed-pitch
// font, sized so a character is as wide as in Consolas: keys and fingerprints
// then fit the widths the layout was designed for.
QFont mono_font();

}  // namespace tavro::app
