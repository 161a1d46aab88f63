// Desktop notifications through org.freedesktop.Notifications on the session
// bus, for when the tray icon cannot show them itself.
#pragma once

#include <QString>

namespace tavro::app {

// True when a session bus is configured; never starts one.
bool session_bus_configured();

// Sends Notify without waiting for the answer, so a slow notification service
// never blocks the caller. False when there is no session bus to send to.
bool send_desktop_notification(const QString& title, const QString& message);

}  // namespace tavro::app
