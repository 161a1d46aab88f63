// The tray's shield with a padlock, drawn at run time in the colour of the
// connection state.
#pragma once

#include <QColor>
#include <QImage>
#include <array>
#include <cstddef>

#include "client/connection_state.h"

namespace tavro::app {

// Tray colours per state, indexed like client::State. The grey is the tray's
// own; the others equal the palette's amber, green and red.
inline constexpr std::array<std::array<int, 3>, 5> TRAY_COLORS = {{
    {130, 140, 150},  // DISCONNECTED
    {212, 154, 28},   // CONNECTING
    {47, 163, 107},   // CONNECTED
    {212, 154, 28},   // RECONNECTING
    {217, 83, 79},    // ERROR
}};

QColor tray_color(client::State state);

// A size × size transparent image: the shield filled with `color`, a white
// padlock body and its shackle.
QImage shield_image(const QColor& color, int size = 64);

}  // namespace tavro::app
