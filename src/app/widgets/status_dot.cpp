// Geometry and painting of StatusDot.
#include "app/widgets/status_dot.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

#include "app/widgets/palette.h"
#include "app/widgets/theme.h"

namespace tavro::app {

// Every part scales with `size` except the ring, which has a fixed 6 px inset and width. At size
// 120, the disc spans 26.4 to 93.6, the body 40.8 to 79.2 across, and the shackle width is max(3,
// floor(4.2)) = 4.
StatusDotGeometry status_dot_geometry(int size) {
    const double s = size;
    const double c = s / 2;
    const double w = 0.16 * s;
    const double inner = 0.22 * s;
    StatusDotGeometry g;
    g.ring = QRectF(QPointF(6, 6), QPointF(s - 6, s - 6));
    g.ring_width = 6;
    g.disc = QRectF(QPointF(inner, inner), QPointF(s - inner, s - inner));
    g.body = QRectF(QPointF(c - w, c - 0.2 * w), QPointF(c + w, c + 0.9 * w));
    g.shackle = QRectF(QPointF(c - 0.65 * w, c - 1.15 * w), QPointF(c + 0.65 * w, c + 0.2 * w));
    g.shackle_width = std::max(3, static_cast<int>(std::floor(0.035 * s)));
    return g;
}

// The mode is sampled here and again only in set_state. Painting uses the stored flag, so the
// colours change only after set_state.
StatusDot::StatusDot(QWidget* parent, int size) : QWidget(parent), size_(size), dark_(dark_mode()) {
    setFixedSize(size, size);
    // The whole rectangle is painted below, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void StatusDot::set_state(client::State state) {
    state_ = state;
    dark_ = dark_mode();
    update();
}

void StatusDot::paintEvent(QPaintEvent* /*event*/) {
    const StatusDotGeometry g = status_dot_geometry(size_);
    const QColor color = state_color(state_).color(dark_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The square is filled with the card colour so the corners outside the ring blend with the
    // card behind.
    painter.fillRect(rect(), CARD.color(dark_));

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, g.ring_width));
    painter.drawEllipse(g.ring);

    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(g.disc);

    painter.setBrush(Qt::white);
    painter.drawRect(g.body);

    // Qt counts arc angles in 1/16 degree, counter-clockwise from 3 o'clock.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, g.shackle_width, Qt::SolidLine, Qt::FlatCap));
    // From 0 to 180 degrees counter-clockwise is the ellipse's upper half. The flat cap ends the
    // stroke square at both ends.
    painter.drawArc(g.shackle, 0, 180 * 16);
}

}  // namespace tavro::app
