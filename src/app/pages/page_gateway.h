// The local gateway page: the embedded gateway's ports, key and targets, the
// identities it admits (authorize and revoke at run time) and its open
// tunnel sessions with their duration and traffic.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "gateway/admission_windows.h"
#include "protocol/bytes.h"
#include "tavro_app.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace tavro::gateway {
class Gateway;
}

namespace tavro::app {

class Card;

// A public key typed by a person: hexadecimal with blanks allowed between byte
// pairs and around the whole; no value unless it gives exactly 32 bytes.
std::optional<Bytes> parse_public_key_text(const QString& text);

class GatewayPage : public Page {
    Q_OBJECT
public:
    // `wall` gives seconds since the epoch (default: the system clock).
    GatewayPage(QWidget* parent, TavroApp& app, gateway::Gateway& gateway, std::function<double()> wall = {});

    // Information card, authorized list (when the set changed), then tick().
    void refresh() override;
    // The session text.
    void tick() override;

    // The "Autorizar" button: the entry's key is added to the authorization file.
    void authorize_entry();
    // A row's "Revogar" button, after confirmation.
    void revoke(const Bytes& identity);

private:
    QWidget* build_authorized_card();
    QWidget* build_sessions_card();
    void rebuild_authorized(const gateway::IdentitySet& identities);
    void push_authorization_file();

    gateway::Gateway& gateway_;
    std::function<double()> wall_;
    std::optional<gateway::IdentitySet> shown_identities_;

    QLabel* info_ = nullptr;
    QLineEdit* key_entry_ = nullptr;
    QWidget* authorized_rows_ = nullptr;
    QVBoxLayout* authorized_layout_ = nullptr;
    QPlainTextEdit* sessions_ = nullptr;
};

}  // namespace tavro::app
