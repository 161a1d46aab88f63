// The recurring looks of buttons and labels, in the current appearance mode.
#pragma once

#include <QString>
#include <optional>

#include "app/widgets/palette.h"

class QLabel;
class QPushButton;

namespace tavro::app {

enum class ButtonStyle {
    plain,           // the toolkit's own button
    outline,         // transparent, 1 px border and text in the normal text colour
    danger,          // RED fill
    danger_outline,  // transparent, 1 px RED border, RED text
    positive,        // GREEN fill
    accent,          // ACCENT fill
};

// Name stored in the button's "tavro_style" property, for whoever inspects it.
QString button_style_name(ButtonStyle style);

// Gives the button its look now and after every mode change; `radius` rounds
// the corners of the styled kinds.
void style_button(QPushButton* button, ButtonStyle style, int radius = 6);

// Pixel size (0 keeps the inherited one), weight and, when given, a pair colour
// that follows the mode (its light name is kept in the "tavro_color" property).
void style_label(QLabel* label, int pixel_size = 0, bool bold = false,
                 std::optional<ColorPair> color = std::nullopt);

}  // namespace tavro::app
