// Shield drawing for the tray icon and the application icon generator.
#include "tray/shield_image.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace tavro::app {

// Indexes TRAY_COLORS by the state's underlying integer value, so the enum order must match the
// table's row order. CONNECTING and RECONNECTING share the same amber row.
QColor tray_color(client::State state) {
    const auto& rgb = TRAY_COLORS[static_cast<std::size_t>(state)];
    return QColor(rgb[0], rgb[1], rgb[2]);
}

QImage shield_image(const QColor& color, int size) {
    // A zero or negative size is raised to 1, so the caller always gets a valid image, even a 1×1
    // one.
    size = std::max(size, 1);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const double s = size;
    // The margin is 8% of the side. At the default 64 px it is 5.12, so the shield spans x from
    // 5.12 to 58.88.
    const double m = 0.08 * s;

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    painter.setBrush(color);
    // A hexagon: a top point at the centre, shoulders at 24% of the height, straight sides down to
    // 56%, then a point at the bottom.
    const QPolygonF shield({QPointF(0.5 * s, m), QPointF(s - m, 0.24 * s), QPointF(s - m, 0.56 * s),
                            QPointF(0.5 * s, s - m), QPointF(m, 0.56 * s), QPointF(m, 0.24 * s)});
    painter.drawPolygon(shield);

    painter.setBrush(Qt::white);
    const double bw = 0.32 * s;
    const double bh = 0.24 * s;
    const double radius = 0.04 * s;
    // The padlock body is 32%×24% of the side, centred, with its top 44% down. At 64 px that is
    // 20.48×15.36, starting at x 21.76 and y 28.16.
    painter.drawRoundedRect(QRectF((s - bw) / 2, 0.44 * s, bw, bh), radius, radius);

    const double aw = 0.2 * s;
    QPen shackle(Qt::white);
    // The shackle stroke is at least 2 px. At 64 px, floor(3.84) gives 3.
    shackle.setWidthF(std::max(2.0, std::floor(0.06 * s)));
    shackle.setCapStyle(Qt::FlatCap);
    painter.setPen(shackle);
    painter.setBrush(Qt::NoBrush);
    // Qt counts angles counter-clockwise in 1/16 degree: 0..180 is the upper half.
    painter.drawArc(QRectF((s - aw) / 2, 0.3 * s, aw, 1.1 * aw), 0, 180 * 16);
    return image;
}

}  // namespace tavro::app
