// System-tray icon on top of QSystemTrayIcon.
#include "tray/tray.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <utility>

#include "tray/desktop_notifier.h"
#include "tray/shield_image.h"
#include "widgets/text.h"

namespace tavro::app {

namespace {

// Rasterises a fresh shield in the state's colour, at the default size of 64, on every call.
// set_state calls it only when the state actually changes.
QIcon shield_icon(client::State state) {
    return QIcon(QPixmap::fromImage(shield_image(tray_color(state))));
}

// Any TrayActions member may be left empty. Calling an empty std::function throws, so every click
// and menu handler goes through this check.
void run_if_set(const std::function<void()>& action) {
    if (action) action();
}

}  // namespace

// toUcs4 merges surrogate pairs into single code points, so the cut never splits a character. For
// example, a limit of 3 on "a😀bc" keeps "a😀b".
QString cut_to_characters(const QString& text, int limit) {
    const QList<uint> points = text.toUcs4();
    if (points.size() <= limit) return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), limit);
}

Tray::Tray(TrayActions actions, bool need_host, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {
    // When a host is required but absent, this returns before building anything. icon_ and menu_
    // stay null, available() is false and set_state does nothing, but notify still reaches the
    // desktop service.
    if (need_host && !QSystemTrayIcon::isSystemTrayAvailable()) return;
    // The menu is built before the icon because setContextMenu takes its raw pointer.
    build_menu();
    icon_ = std::make_unique<QSystemTrayIcon>();
    icon_->setIcon(shield_icon(state_));
    icon_->setToolTip(QStringLiteral("TavroVPN — ") + tq("Desconectado"));
    icon_->setContextMenu(menu_.get());
    // Only a click or a double click opens the window. The context click is left to show the menu.
    connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            run_if_set(actions_.open);
    });
    icon_->show();
}

Tray::~Tray() {
    // stop() drops the icon before the menu that it points at as its context menu.
    stop();
}

void Tray::build_menu() {
    // The menu owns the three actions. Their texts start empty and update_labels fills them in.
    menu_ = std::make_unique<QMenu>();
    open_action_ = menu_->addAction(QString());
    toggle_action_ = menu_->addAction(QString());
    menu_->addSeparator();
    quit_action_ = menu_->addAction(QString());
    menu_->setDefaultAction(open_action_);
    connect(open_action_, &QAction::triggered, this, [this] { run_if_set(actions_.open); });
    connect(toggle_action_, &QAction::triggered, this, [this] { run_if_set(actions_.toggle); });
    connect(quit_action_, &QAction::triggered, this, [this] { run_if_set(actions_.quit); });
    // Labels follow the language and the connection state each time the menu opens.
    connect(menu_.get(), &QMenu::aboutToShow, this, &Tray::update_labels);
    update_labels();
}

void Tray::update_labels() {
    if (!menu_) return;
    open_action_->setText(tq("Abrir TavroVPN"));
    // Without a toggle_label callback, the toggle item always reads "Conectar".
    toggle_action_->setText(actions_.toggle_label ? actions_.toggle_label() : tq("Conectar"));
    quit_action_->setText(tq("Sair"));
}

void Tray::set_state(client::State state, const QString& tooltip) {
    // Without an icon, the call returns before state_ is stored, so state() stays DISCONNECTED
    // when no host is present.
    if (!icon_) return;
    if (state != state_) {
        state_ = state;
        icon_->setIcon(shield_icon(state));
    }
    // The tooltip is cut to TRAY_TOOLTIP_MAX (120) code points.
    icon_->setToolTip(cut_to_characters(tooltip, TRAY_TOOLTIP_MAX));
    // Hosts that cache the menu see the new toggle label at once.
    update_labels();
}

void Tray::notify(const QString& title, const QString& message) {
    // This tests stopped_ rather than icon_, because without a host icon_ is null but
    // notifications must still go out.
    if (stopped_) return;
    Q_EMIT notified(title, message);
    // Falls back to the session bus when there is no icon, when the platform cannot show messages,
    // or when the tray host has gone since construction. The send result is ignored.
    if (icon_ && QSystemTrayIcon::supportsMessages() && QSystemTrayIcon::isSystemTrayAvailable()) {
        icon_->showMessage(title, message, QSystemTrayIcon::Information);
        return;
    }
    send_desktop_notification(title, message);
}

void Tray::stop() {
    stopped_ = true;
    if (icon_) {
        icon_->hide();
        icon_.reset();
    }
    menu_.reset();
    // The actions died with their menu. Nulling the pointers matters, and update_labels is safe
    // afterwards only because it checks menu_ first.
    open_action_ = toggle_action_ = quit_action_ = nullptr;
}

}  // namespace tavro::app
