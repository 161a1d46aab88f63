// The system-tray icon: a shield whose colour follows the connection state, a
// tooltip, a three-item menu and desktop notifications. Without a tray host
// the application runs without it: available() is false and the icon
// operations do nothing.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "client/connection_state.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tavro::app {

inline constexpr int TRAY_TOOLTIP_MAX = 120;

struct TrayActions {
    std::function<void()> open;
    std::function<void()> toggle;
    std::function<void()> quit;
    std::function<QString()> toggle_label;  // "Conectar" or "Desconectar", translated
};

// `text` cut to its first `limit` characters (code points, never half of one).
QString cut_to_characters(const QString& text, int limit);

class Tray : public QObject {
    Q_OBJECT
public:
    // With `need_host` false the icon is created even where no tray host is
    // running (it then shows nowhere), so that its state can be inspected.
    explicit Tray(TrayActions actions, bool need_host = true, QObject* parent = nullptr);
    ~Tray() override;

    bool available() const { return icon_ != nullptr; }
    client::State state() const { return state_; }
    // The icon while available, for inspection; null otherwise.
    const QSystemTrayIcon* icon() const { return icon_.get(); }
    QMenu* menu() const { return menu_.get(); }

    // A new shield only when the state changes; the tooltip and the menu
    // labels always follow.
    void set_state(client::State state, const QString& tooltip);
    // Through the tray when it can show messages, otherwise straight to the
    // desktop's notification service. Nothing after stop().
    void notify(const QString& title, const QString& message);
    // Removes the icon; later calls do nothing.
    void stop();

Q_SIGNALS:
    // Emitted for every notification asked for before stop(), whichever way it goes.
    void notified(const QString& title, const QString& message);

private:
    void build_menu();
    void update_labels();

    TrayActions actions_;
    client::State state_ = client::State::DISCONNECTED;
    bool stopped_ = false;
    std::unique_ptr<QMenu> menu_;
    QAction* open_action_ = nullptr;
    QAction* toggle_action_ = nullptr;
    QAction* quit_action_ = nullptr;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

}  // namespace tavro::app
