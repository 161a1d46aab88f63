// Application palette and the desktop's colour-scheme preference.
#include "app_theme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QVariant>

#include "tray/desktop_notifier.h"
#include "widgets/palette.h"

namespace tavro::app {

namespace {

// Upper bound for the blocking portal call below, so a missing or slow portal holds up the calling
// thread for at most 250 ms.
constexpr int PORTAL_TIMEOUT_MS = 250;
// The portal's color-scheme value that means dark; any other value, including ones not known here,
// counts as not dark.
constexpr uint PORTAL_PREFERS_DARK = 1;

// The portal wraps the value once (ReadOne) or twice (the older Read).
QVariant unwrap(QVariant value) {
    // Peels QDBusVariant layers until a plain value appears; after three layers it stops and
    // returns the value as it stands, which toUInt then has to cope with.
    for (int depth = 0; depth < 3 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    return value;
}

}  // namespace

// Every failure (no configured session bus, no connection, an error or timed-out reply, an empty
// reply, a non-numeric value) gives false, so the "system" theme falls back to light.
bool system_prefers_dark() {
    if (!session_bus_configured()) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // Blocks this thread for up to PORTAL_TIMEOUT_MS; a timeout comes back as an error reply, not
    // as a ReplyMessage, and is rejected on the next line.
    const QDBusMessage reply = bus.call(call, QDBus::Block, PORTAL_TIMEOUT_MS);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    const QVariant value = unwrap(reply.arguments().constFirst());
    bool ok = false;
    // For example, an unwrapped 1 gives true, while 0 or 2 give false; a value that is not a
    // number leaves ok false.
    const uint scheme = value.toUInt(&ok);
    return ok && scheme == PORTAL_PREFERS_DARK;
}

// Any string other than "dark" or "light" is treated as "system" and asks the desktop.
bool theme_is_dark(std::string_view theme) {
    if (theme == "dark") return true;
    if (theme == "light") return false;
    return system_prefers_dark();
}

void apply_palette(bool dark) {
    // Switches to Fusion only when another style is active, so repeated calls do not recreate the
    // style.
    if (QApplication::style()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
    const QColor text = TEXT.color(dark);
    const QColor card = CARD.color(dark);
    const QColor page = PAGE.color(dark);
    // Starts from a fresh QPalette, so any role not set below keeps Qt's default rather than the
    // previous mode's colour.
    QPalette palette;
    palette.setColor(QPalette::Window, page);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, card);
    palette.setColor(QPalette::AlternateBase, ROW.color(dark));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button,
                     dark ? QColor(QStringLiteral("#2a323a")) : QColor(QStringLiteral("#e4e9ee")));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, card);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, MUTED.color(dark));
    palette.setColor(QPalette::Highlight, ACCENT.color(dark));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, ACCENT.color(dark));
    // These Disabled-group entries must follow the calls above: those set a role for every colour
    // group, and these then override just the disabled state with the muted colour.
    palette.setColor(QPalette::Disabled, QPalette::Text, MUTED.color(dark));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, MUTED.color(dark));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, MUTED.color(dark));
    QApplication::setPalette(palette);
}

}  // namespace tavro::app
