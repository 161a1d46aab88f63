// State changes turned into notifications and tray tooltips.
#include "app_notifications.h"

#include "widgets/formatting.h"
#include "widgets/text.h"

namespace tavro::app {

using client::State;

QString state_name(State state) {
    return tq(client::state_value(state));
}

std::optional<Notification> choose_notification(State previous, const client::Snapshot& snapshot) {
    // A snapshot that repeats the previous state, such as a second CONNECTED update, produces no
    // notification.
    if (snapshot.state == previous) return std::nullopt;
    switch (snapshot.state) {
        case State::CONNECTED: {
            // The endpoint count fills {n}; with 3 endpoints and profile "Office" the body reads
            // "Office — 3 serviço(s) liberado(s)".
            const auto services = static_cast<long long>(snapshot.endpoints.size());
            QString body = qs(snapshot.profile_name) + QStringLiteral(" — ") +
                           tq("{n} serviço(s) liberado(s)", {{"n", services}});
            // The title tells a recovery from RECONNECTING apart from a fresh connection.
            return Notification{previous == State::RECONNECTING ? tq("Reconectado") : tq("Conectado"),
                                std::move(body)};
        }
        case State::RECONNECTING:
            return Notification{tq("Conexão instável"),
                                tq("O gateway parou de responder; tentando de novo.")};
        case State::ERROR:
            return Notification{tq("Falha ao conectar"), translate_error(snapshot.message)};
        case State::DISCONNECTED:
            // A disconnect without a message stays silent; one with a message shows it translated.
            if (snapshot.message.empty()) return std::nullopt;
            return Notification{tq("Desconectado"), translate_error(snapshot.message)};
        case State::CONNECTING:
            return std::nullopt;
    }
    // Reached only for a State value that is none of the listed enumerators.
    return std::nullopt;
}

QString tray_tooltip(const client::Snapshot& snapshot) {
    QString text = QStringLiteral("TavroVPN — ") + state_name(snapshot.state);
    // The parenthesised profile name is added only when the snapshot carries one.
    if (!snapshot.profile_name.empty())
        text += QStringLiteral(" (") + qs(snapshot.profile_name) + QLatin1Char(')');
    return text;
}

}  // namespace tavro::app
