// One row of the home page's list: a lit or unlit marker with a label, a
// monospaced detail and, for a local port, buttons to copy or open it.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "app/widgets/card.h"

class QLabel;
class QPushButton;

namespace tavro::app {

struct ServiceRowSpec {
    QString label;            // shown as given
    QString detail;           // shown as given, monospaced
    int port = 0;             // local port on 127.0.0.1; 0 for none
    bool web = false;         // adds "Abrir no navegador"
    std::optional<bool> lit;  // default: lit when there is a port
};

class ServiceRow : public Card {
    Q_OBJECT
public:
    // `copied` receives the address after "Copiar endereço" put it on the clipboard.
    ServiceRow(QWidget* parent, const ServiceRowSpec& spec, std::function<void(const QString&)> copied);

    bool lit() const { return lit_; }
    QString label_text() const;
    QString detail_text() const;
    QPushButton* copy_button() const { return copy_; }  // null without a port
    QPushButton* open_button() const { return open_; }  // null without the web flag

private:
    bool lit_;
    QLabel* label_;
    QLabel* detail_;
    QPushButton* copy_ = nullptr;
    QPushButton* open_ = nullptr;
};

}  // namespace tavro::app
