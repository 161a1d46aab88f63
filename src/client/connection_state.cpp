// Display names of the connection states; each is a key of the translation table.
#include "client/connection_state.h"

namespace tavro::client {

std::string_view state_value(State state) {
    switch (state) {
        case State::DISCONNECTED:
            return "Desconectado";
        case State::CONNECTING:
            return "Conectando…";
        case State::CONNECTED:
            return "Conectado";
        case State::RECONNECTING:
            return "Reconectando…";
        case State::ERROR:
            return "Falha";
    }
    return "Desconectado";
}

}  // namespace tavro::client
