// org.freedesktop.Notifications client.
#include "tray/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>
#include <QtGlobal>

namespace tavro::app {

bool session_bus_configured() {
    // Without an address the bus library may try to launch a bus of its own;
    // a notification is not worth a stray daemon.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
}

bool send_desktop_notification(const QString& title, const QString& message) {
    if (!session_bus_configured()) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << QStringLiteral("TavroVPN") << 0u << QString() << title << message << QStringList()
         << QVariantMap() << -1;
    return bus.send(call);
}

}  // namespace tavro::app
