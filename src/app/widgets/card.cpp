// Painting of Card: one antialiased rounded rectangle, border inside the frame.
#include "app/widgets/card.h"

#include <QPainter>
#include <QPen>

#include "app/widgets/theme.h"

namespace tavro::app {

Card::Card(QWidget* parent, ColorPair background, int radius)
    : QFrame(parent), background_(background), radius_(radius) {
    // Colours are resolved at paint time through current(), so a theme change only needs a
    // repaint.
    follow_theme(this, [this] { update(); });
}

void Card::set_background(ColorPair background) {
    background_ = background;
    update();
}

void Card::set_radius(int radius) {
    radius_ = radius;
    update();
}

void Card::set_border(int width, ColorPair color) {
    // A negative width is clamped to 0, which removes the border.
    border_width_ = width < 0 ? 0 : width;
    border_color_ = color;
    update();
}

void Card::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(current(background_));
    if (border_width_ > 0) {
        painter.setPen(QPen(current(border_color_), border_width_));
    } else {
        painter.setPen(Qt::NoPen);
    }
    // A pen strokes centred on the path, so insetting by half its width keeps the whole border
    // inside the widget. A width of 2 gives an inset of 1.
    const double inset = border_width_ / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius_, radius_);
}

}  // namespace tavro::app
