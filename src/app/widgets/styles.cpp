// Style sheets of the button kinds and the label helper of styles.h.
#include "app/widgets/styles.h"

#include <QLabel>
#include <QPushButton>

#include "app/widgets/theme.h"

namespace tavro::app {

namespace {

// arg(a, b) fills %1 and %2, and the following arg(radius) fills the lowest remaining marker, %3.
// Colours come from the current mode when this runs, so it must run again after every mode change.
QString filled(ColorPair fill, ColorPair hover, int radius) {
    return QStringLiteral(
               "QPushButton { background-color: %1; color: white; border: none; border-radius: %3px;"
               " padding: 4px 12px; }"
               "QPushButton:hover { background-color: %2; }"
               "QPushButton:disabled { color: rgba(255, 255, 255, 130); }")
        .arg(current_name(fill), current_name(hover))
        .arg(radius);
}

// %1 colours both the text and the border. Disabled buttons switch both to the current grey.
QString outlined(ColorPair line, int radius) {
    return QStringLiteral(
               "QPushButton { background-color: transparent; color: %1; border: 1px solid %1;"
               " border-radius: %2px; padding: 4px 12px; }"
               "QPushButton:hover { background-color: rgba(128, 128, 128, 40); }"
               "QPushButton:disabled { color: %3; border-color: %3; }")
        .arg(current_name(line))
        .arg(radius)
        .arg(current_name(GREY));
}

// The accent's hover is the toolkit's usual darker shade of the fill.
inline constexpr ColorPair ACCENT_HOVER{"#144870", "#14375e"};

QString sheet(ButtonStyle style, int radius) {
    switch (style) {
        case ButtonStyle::plain:
            // An empty sheet removes any earlier one, so the button goes back to the toolkit's
            // look.
            return {};
        case ButtonStyle::outline:
            return outlined(TEXT, radius);
        case ButtonStyle::danger:
            return filled(RED, RED_HOVER, radius);
        case ButtonStyle::danger_outline:
            return outlined(RED, radius);
        case ButtonStyle::positive:
            return filled(GREEN, GREEN_HOVER, radius);
        case ButtonStyle::accent:
            return filled(ACCENT, ACCENT_HOVER, radius);
    }
    // Reached only for a value outside the enumerators.
    return {};
}

}  // namespace

QString button_style_name(ButtonStyle style) {
    switch (style) {
        case ButtonStyle::plain:
            return QStringLiteral("plain");
        case ButtonStyle::outline:
            return QStringLiteral("outline");
        case ButtonStyle::danger:
            return QStringLiteral("danger");
        case ButtonStyle::danger_outline:
            return QStringLiteral("danger_outline");
        case ButtonStyle::positive:
            return QStringLiteral("positive");
        case ButtonStyle::accent:
            return QStringLiteral("accent");
    }
    return {};
}

void style_button(QPushButton* button, ButtonStyle style, int radius) {
    // Pages restyle on every tick; an unchanged look costs nothing.
    const QString name = button_style_name(style);
    // Both the kind and the radius must match to skip. For example, a repeat call with danger and
    // radius 6 returns at once, while danger with radius 8 restyles.
    if (button->property("tavro_style").toString() == name &&
        button->property("tavro_radius").toInt() == radius) {
        return;
    }
    button->setProperty("tavro_style", name);
    button->setProperty("tavro_radius", radius);
    // The lambda captures the kind and radius by value, and each palette change rebuilds the sheet
    // in the new mode. follow_theme replaces any earlier function on this button.
    follow_theme(button, [button, style, radius] { button->setStyleSheet(sheet(style, radius)); });
}

void style_label(QLabel* label, int pixel_size, bool bold, std::optional<ColorPair> color) {
    QFont font = label->font();
    // The font is reapplied on every call, even when the colour below is skipped.
    if (pixel_size > 0) font.setPixelSize(pixel_size);
    font.setBold(bold);
    label->setFont(font);
    // Without a colour, any existing style sheet and theme function are left alone.
    if (!color) return;
    const QString light = QString::fromLatin1(color->light);
    const QString dark = QString::fromLatin1(color->dark);
    // Both names are compared, because two pairs can share one of their names.
    if (label->property("tavro_color").toString() == light &&
        label->property("tavro_color_dark").toString() == dark) {
        return;  // already so, and already following the mode
    }
    label->setProperty("tavro_color", light);
    label->setProperty("tavro_color_dark", dark);
    // The pair is captured by value, so the lambda does not depend on the caller's optional.
    follow_theme(label, [label, pair = *color] {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(current_name(pair)));
    });
}

}  // namespace tavro::app
