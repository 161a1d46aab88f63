// What the shell tells the user about a connection-state change: the desktop
// notification (if any) and the tray tooltip.
#pragma once

#include <QString>
#include <optional>

#include "client/connection_state.h"

namespace tavro::app {

struct Notification {
    QString title;
    QString body;
};

// The translated display name of a state ("Conectado", "Falha", ...).
QString state_name(client::State state);

// The notification for a change from `previous` to `snapshot.state`; none when
// the state is unchanged, for CONNECTING and for a disconnect without message.
std::optional<Notification> choose_notification(client::State previous, const client::Snapshot& snapshot);

// "TavroVPN — {state}" plus " ({profile})" when the snapshot names a profile.
QString tray_tooltip(const client::Snapshot& snapshot);

}  // namespace tavro::app
