// The application object: start-up order, the task pump, the periodic tick,
// closing and quitting.
#include "tavro_app.h"

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QLabel>
#include <QTimer>
#include <exception>
#include <utility>

#include "app_notifications.h"
#include "app_theme.h"
#include "log_store.h"
#include "main_window.h"
#include "storage/i18n.h"
#include "storage/identity_keys.h"
#include "tray/tray.h"
#include "widgets/palette.h"
#include "widgets/resource.h"
#include "widgets/text.h"
#include "widgets/theme.h"

namespace tavro::app {

namespace {

// pump re-arms this single-shot timer after each drain, so drains never overlap.
constexpr int PUMP_INTERVAL_MS = 100;
// The first tick comes after 500 ms; tick() then switches the timer to the 1000 ms interval.
constexpr int FIRST_TICK_MS = 500;
constexpr int TICK_INTERVAL_MS = 1000;
constexpr int WINDOW_DESTROY_DELAY_MS = 50;

// Connecting and reconnecting count as active, so the tray toggle disconnects and its label reads
// "Desconectar" during those states too.
bool is_active(client::State state) {
    return state == client::State::CONNECTED || state == client::State::RECONNECTING ||
           state == client::State::CONNECTING;
}

client::Identity load_identity(const std::string& name) {
    try {
        return storage::ensure_identity(name);
    } catch (const std::exception& error) {
        // Any identity failure becomes a StartupError whose message names the passphrase variable.
        throw StartupError(
            i18n::t("Não foi possível abrir a identidade “{nome}”: {erro}. Confira a variável de ambiente "
                    "TAVROVPN_KEY_PASSPHRASE (a senha da chave) e tente de novo.",
                    {{"nome", name}, {"erro", error}}));
    }
}

}  // namespace

TavroApp::TavroApp(gateway::Gateway* gateway, bool start_minimized, std::string identity_name,
                   ShellOptions options, QObject* parent)
    : QObject(parent), gateway_(gateway), identity_name_(std::move(identity_name)) {
    // Settings come first because the language, the theme and start_minimized depend on them;
    // shared_settings_ holds the copy the manager's getter reads.
    settings_ = storage::load_settings();
    shared_settings_.set(settings_);
    i18n::set_language(i18n::resolve(settings_.language));
    dark_ = theme_is_dark(settings_.theme);
    apply_palette(dark_);
    // The identity must exist before create_manager, which passes identity_ to the
    // ConnectionManager.
    identity_ = load_identity(identity_name_);
    logs_ = std::make_unique<LogStore>();
    load_profiles_file();
    create_manager();
    create_window();
    build_ui();
    create_toast();
    create_tray(options.tray_without_host);
    show(QStringLiteral("home"));
    // run() reads this flag through present_window.
    start_minimized_ = start_minimized || settings_.start_minimized;

    pump_timer_ = new QTimer(this);
    pump_timer_->setSingleShot(true);
    connect(pump_timer_, &QTimer::timeout, this, &TavroApp::pump);
    pump_timer_->start(PUMP_INTERVAL_MS);
    tick_timer_ = new QTimer(this);
    connect(tick_timer_, &QTimer::timeout, this, &TavroApp::tick);
    tick_timer_->start(FIRST_TICK_MS);

    // Started last: the thread uses manager_ and posts work that touches settings_ and the
    // profiles.
    start_background_startup();
}

TavroApp::~TavroApp() {
    // Setting quitting_ first makes pump, tick, close_window and quit do nothing more.
    quitting_ = true;
    // The startup thread uses manager_, so it is joined before anything is torn down.
    if (startup_thread_.joinable()) startup_thread_.join();
    // Pages and their background work use the manager, so they go first; the
    // manager's own threads post to the task queue until they are joined last.
    delete window_.data();
    tray_.reset();
    background_.join_all();
    manager_.reset();
}

void TavroApp::create_manager() {
    client::ManagerHooks hooks;
    // The hooks may run on manager threads, so they only post; on_change and logs_ are touched
    // when the task queue is drained on the GUI thread. The snapshot and the texts are captured by
    // value.
    hooks.on_change = [this](const client::Snapshot& snapshot) {
        tasks_.post([this, snapshot] { on_change(snapshot); });
    };
    hooks.on_log = [this](const std::string& scope, const std::string& text) {
        tasks_.post([this, scope, text] { logs_->add(scope, text); });
    };
    manager_ = std::make_unique<client::ConnectionManager>(
        identity_, [shared = &shared_settings_] { return shared->get(); }, std::move(hooks));
}

void TavroApp::create_window() {
    // Closing the window may only hide it to the tray, so Qt must not quit on its own; quitting
    // goes through quit().
    QApplication::setQuitOnLastWindowClosed(false);
    auto* created = new MainWindow([this] { close_window(); });
    window_ = created;
    created->setWindowTitle(QStringLiteral("TavroVPN ") + QString::fromLatin1(APP_VERSION));
    created->resize(1080, 720);
    created->setMinimumSize(940, 640);
    const QIcon icon(resource(QStringLiteral("assets/icon.ico")));
    // The icon is set only when the resource could be loaded.
    if (!icon.isNull()) created->setWindowIcon(icon);
}

void TavroApp::create_tray(bool without_host) {
    TrayActions actions;
    // Tray actions are posted instead of run directly, so they run from the task pump on the GUI
    // thread.
    actions.open = [this] { post([this] { show_window(); }); };
    actions.toggle = [this] { post([this] { tray_toggle(); }); };
    actions.quit = [this] { post([this] { quit(); }); };
    // The label is computed directly, without posting, because the tray needs the value at once.
    actions.toggle_label = [this] { return tray_label(); };
    tray_ = std::make_unique<Tray>(std::move(actions), !without_host);
}

void TavroApp::start_background_startup() {
    startup_thread_ = std::thread([this] {
        try {
            // Releasing runs on this thread, off the GUI thread; a failure is ignored here.
            manager_->release_leftover();
        } catch (...) {
            // A tunnel that cannot be released is reported by the next connect.
        }
        // Posted so that connect-on-start runs on the GUI thread, only after the release attempt
        // has finished.
        post([this] {
            if (settings_.connect_on_start && current_profile()) connect_current();
        });
    });
}

void TavroApp::present_window() {
    QWidget* shown = window_.data();
    if (shown == nullptr) return;
    // Not minimized: shown. Minimized with a tray: stays hidden until opened from the tray.
    // Minimized without a tray: shown minimized.
    if (!start_minimized_) {
        shown->show();
    } else if (!tray_->available()) {
        shown->showMinimized();  // without a tray there is nothing to restore it from
    }
}

int TavroApp::run() {
    present_window();
    if (!window_) return 0;
    QEventLoop loop;
    // The loop ends when the window is destroyed, which quit() arranges through deleteLater.
    connect(window_, &QObject::destroyed, &loop, &QEventLoop::quit);
    return loop.exec();
}

void TavroApp::post(std::function<void()> task) {
    tasks_.post(std::move(task));
}

void TavroApp::drain_tasks() {
    // Each failure is rethrown only to read its message and is logged; drain keeps running the
    // remaining tasks.
    tasks_.drain([](std::exception_ptr failure) {
        try {
            std::rethrow_exception(std::move(failure));
        } catch (const std::exception& error) {
            qWarning("tarefa falhou: %s", error.what());
        } catch (...) {
            qWarning("tarefa falhou");
        }
    });
}

void TavroApp::pump() {
    drain_tasks();
    // The timer is restarted only after the drain, so a slow drain delays the next one; once
    // quitting starts, the pump stops.
    if (!quitting_ && pump_timer_) pump_timer_->start(PUMP_INTERVAL_MS);
}

void TavroApp::tick() {
    if (quitting_) return;
    // This turns the 500 ms first delay into the regular 1000 ms period.
    if (tick_timer_) tick_timer_->setInterval(TICK_INTERVAL_MS);
    const client::Snapshot snapshot = manager_->snapshot();
    paint_status_chip(snapshot.state);
    // The status chip is painted on every tick; only the home, logs and gateway pages are
    // refreshed, each in its own way.
    Page* shown = page(current_);
    if (!shown) return;
    if (current_ == QStringLiteral("home")) {
        shown->tick();
    } else if (current_ == QStringLiteral("logs")) {
        shown->render(false);
    } else if (current_ == QStringLiteral("gateway")) {
        shown->refresh();
    }
}

void TavroApp::on_change(const client::Snapshot& snapshot) {
    // The previous state lets choose_notification react to the transition, not only to the new
    // state.
    const client::State previous = last_state_;
    last_state_ = snapshot.state;
    if (settings_.notifications) {
        if (auto note = choose_notification(previous, snapshot)) {
            const QWidget* shown = window_.data();
            // A notification is sent only when the window is not visible, active and unminimized
            // in front.
            const bool in_front =
                shown != nullptr && shown->isVisible() && !shown->isMinimized() && shown->isActiveWindow();
            if (!in_front) tray_->notify(note->title, note->body);
        }
    }
    tray_->set_state(snapshot.state, tray_tooltip(snapshot));
    // Home is ticked whichever page is shown; servers is refreshed only while it is the shown
    // page.
    if (Page* home = page(QStringLiteral("home"))) home->tick();
    if (current_ == QStringLiteral("servers")) {
        if (Page* servers = page(current_)) servers->refresh();
    }
}

void TavroApp::connect_current() {
    const auto profile = current_profile();
    // With no current profile, the servers page is shown instead of connecting.
    if (!profile) {
        show(QStringLiteral("servers"));
        return;
    }
    try {
        manager_->connect(*profile);
    } catch (const RuntimeError& refusal) {
        toast(qs(refusal.what()));
    }
}

void TavroApp::disconnect_current() {
    manager_->disconnect();
}

void TavroApp::tray_toggle() {
    if (is_active(manager_->state())) {
        disconnect_current();
    } else {
        connect_current();
    }
}

QString TavroApp::tray_label() const {
    return is_active(manager_->state()) ? tq("Desconectar") : tq("Conectar");
}

void TavroApp::show_window() {
    QWidget* shown = window_.data();
    if (shown == nullptr) return;
    // A minimized window is restored before it is shown, raised and activated, otherwise it would
    // stay iconified.
    if (shown->isMinimized()) shown->showNormal();
    shown->show();
    shown->raise();
    shown->activateWindow();
}

void TavroApp::close_window() {
    QWidget* closing = window_.data();
    // Ignored once quitting has started or when the window is gone.
    if (quitting_ || closing == nullptr) return;
    // Hiding needs both the setting and an available tray; otherwise closing quits.
    if (settings_.minimize_to_tray && tray_->available()) {
        closing->hide();
        // Only a fully CONNECTED state, with notifications on, triggers the reminder that the VPN
        // is still running.
        if (manager_->state() == client::State::CONNECTED && settings_.notifications) {
            tray_->notify(tq("TavroVPN continua ativo"),
                          tq("A VPN segue conectada. Use a bandeja para sair."));
        }
        return;
    }
    quit();
}

void TavroApp::quit() {
    // Repeated calls do nothing, so the tray, the window and close_window can all request a quit.
    if (quitting_) return;
    quitting_ = true;
    if (pump_timer_) pump_timer_->stop();
    if (tick_timer_) tick_timer_->stop();
    // The disconnect is requested before the tray stops.
    manager_->disconnect();
    tray_->stop();
    // The window is deleted after a short delay; its destruction ends the loop in run(). If it is
    // already gone, nothing happens.
    QTimer::singleShot(WINDOW_DESTROY_DELAY_MS, this, [this] {
        if (window_) window_->deleteLater();
    });
}

QWidget* TavroApp::window() const {
    return window_;
}

QLabel* TavroApp::toast_label() const {
    return toast_label_;
}

}  // namespace tavro::app
