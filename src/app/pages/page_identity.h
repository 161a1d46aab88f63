// The identity page: the public key to hand to a gateway administrator, its
// fingerprint, how the private key is protected on disk, and the encrypted
// backup, restore and regeneration of the identity "client".
#pragma once

#include <QString>
#include <optional>

#include "app/widgets/palette.h"
#include "client/connection_state.h"
#include "tavro_app.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tavro::app {

class Card;

// How the page describes one protection scheme of the key file.
struct SchemeText {
    QString title;
    QString explanation;
    ColorPair color;
};
SchemeText scheme_text(const std::string& scheme);

// Identity changes are refused while a connection is active or being made.
bool identity_change_allowed(client::State state);

class IdentityPage : public Page {
    Q_OBJECT
public:
    IdentityPage(QWidget* parent, TavroApp& app);

    void refresh() override;

    // The steps behind the buttons once their dialogs are answered. Each
    // toasts its success, or returns the error text the button then shows.
    std::optional<QString> write_backup(const QString& path, const QString& password);
    std::optional<QString> restore_backup(const QString& path, const QString& password);
    std::optional<QString> regenerate();

    // Opens "Desconecte primeiro" and returns false while the state forbids a change.
    bool guard();

private:
    QVBoxLayout* add_card(QVBoxLayout* page, const char* title);
    void build_key_card(QVBoxLayout* page);
    void build_protection_card(QVBoxLayout* page);
    void build_backup_card(QVBoxLayout* page);
    void on_copy();
    void on_export();
    void on_restore();
    void on_regenerate();

    QLineEdit* key_ = nullptr;
    QLabel* fingerprint_ = nullptr;
    QLabel* scheme_title_ = nullptr;
    QLabel* scheme_explanation_ = nullptr;
    QLabel* file_ = nullptr;
};

}  // namespace tavro::app
