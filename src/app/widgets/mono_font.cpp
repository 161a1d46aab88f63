// The monospaced font for keys, fingerprints, addresses and log lines.
#include <QFontDatabase>
#include <QFontMetricsF>

#include "app/widgets/palette.h"

namespace tavro::app {

namespace {

// Consolas' advance width as a fraction of its em.
constexpr double CONSOLAS_ADVANCE_EM = 0.55;

QFont pick_mono_font() {
    QFont font(QStringLiteral("Consolas"));
    font.setPointSize(MONO_POINT_SIZE);
    if (font.exactMatch()) return font;
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(MONO_POINT_SIZE);
    const QFontMetricsF metrics(font);
    const double em_pixels = MONO_POINT_SIZE * metrics.fontDpi() / 72.0;
    const double advance_em = metrics.horizontalAdvance(QLatin1Char('0')) / em_pixels;
    if (advance_em > CONSOLAS_ADVANCE_EM)
        font.setPointSizeF(MONO_POINT_SIZE * CONSOLAS_ADVANCE_EM / advance_em);
    return font;
}

}  // namespace

QFont mono_font() {
    // Never destroyed: font objects must not outlive the application object.
    static const QFont* font = new QFont(pick_mono_font());
    return *font;
}

}  // namespace tavro::app
