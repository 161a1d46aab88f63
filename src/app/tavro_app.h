// The desktop application object: owns the settings, the identity, the profile
// list, the log store, the connection manager and the tray, builds the main
// window, and is the only bridge from background threads to the widgets.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/connection_manager.h"
#include "client/manager_threads.h"
#include "storage/profiles.h"
#include "storage/settings.h"
#include "task_queue.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace tavro::gateway {
class Gateway;
}

namespace tavro::app {

inline constexpr const char* APP_VERSION = "0.6.0";

class LogStore;
class Tray;
class Page;
class MainWindow;

// Start-up cannot go on without the identity (for example a wrong
// TAVROVPN_KEY_PASSPHRASE); the message says what to check.
class StartupError : public RuntimeError {
public:
    using RuntimeError::RuntimeError;
};

// How the shell meets the desktop; the defaults are the real program's.
struct ShellOptions {
    // Create the tray icon even where no tray host runs (it then shows
    // nowhere), so that hiding to the tray can be exercised without a desktop.
    bool tray_without_host = false;
};

class TavroApp : public QObject {
    Q_OBJECT
public:
    // `gateway` is present only in the demonstration; it adds the local gateway page.
    // Throws StartupError when the identity cannot be loaded.
    explicit TavroApp(gateway::Gateway* gateway = nullptr, bool start_minimized = false,
                      std::string identity_name = "client", ShellOptions options = {},
                      QObject* parent = nullptr);
    ~TavroApp() override;

    // Shows the window as start-up asks (hidden in the tray, minimised without
    // a tray, or normally), then enters the event loop until the window is gone.
    int run();
    void present_window();

    // Any thread: the task later runs on the GUI thread, in order; a failing
    // task does not stop the ones after it.
    void post(std::function<void()> task);

    void show(const QString& key);
    void show_window();
    QString current_page() const { return current_; }

    std::optional<storage::Profile> current_profile() const;
    void select_profile(const std::string& id);
    void add_profile(storage::Profile profile);
    void update_profile(const storage::Profile& profile);
    void remove_profile(const std::string& id);
    const std::vector<storage::Profile>& profiles() const { return profiles_; }

    void reload_identity();
    const client::Identity& identity() const { return identity_; }
    const std::string& identity_name() const { return identity_name_; }

    // GUI thread: pages change the record through update_settings, which also
    // publishes the copy the manager's threads read and saves the file.
    const storage::AppSettings& settings() const { return settings_; }
    void update_settings(const std::function<void(storage::AppSettings&)>& change);
    void save_settings();

    void apply_theme();
    bool dark() const { return dark_; }
    void apply_language();

    void connect_current();
    void disconnect_current();
    void toast(const QString& text);
    void quit();
    bool quitting() const { return quitting_; }

    client::ConnectionManager& manager() { return *manager_; }
    // Threads for work started by pages, joined before the manager goes.
    client::ThreadSet& background() { return background_; }
    LogStore& logs() { return *logs_; }
    Tray& tray() { return *tray_; }
    gateway::Gateway* gateway() const { return gateway_; }
    QWidget* window() const;
    Page* page(const QString& key) const;
    // The label of the toast shown at the bottom of the window (hidden when none).
    QLabel* toast_label() const;

    // Runs the queued tasks now (the pump does this every 100 ms); for tests.
    void drain_tasks();

    // The window-close button: hides to the tray or quits.
    void close_window();

    // GUI thread: one snapshot published by the manager (the manager's change
    // callback posts this): notification, tray state, page refreshes.
    void on_change(const client::Snapshot& snapshot);

private:
    void load_profiles_file();
    void create_manager();
    void create_window();
    void build_ui();
    void destroy_ui();
    void rebuild_ui();
    void build_sidebar();
    void build_pages();
    void paint_nav();
    void paint_status_chip(client::State state);
    void style_shell();
    void create_toast();
    void create_tray(bool without_host);
    void start_minimized_if_asked(bool start_minimized);
    void start_background_startup();
    void tick();
    void pump();
    void tray_toggle();
    QString tray_label() const;
    void save_profiles();
    void refresh_after_profiles_change();
    void report_save_failure(const std::exception& error);

    gateway::Gateway* gateway_;
    std::string identity_name_;
    storage::AppSettings settings_;
    storage::SharedSettings shared_settings_;
    client::Identity identity_;
    std::unique_ptr<LogStore> logs_;
    TaskQueue tasks_;
    client::ThreadSet background_;
    client::State last_state_ = client::State::DISCONNECTED;
    bool quitting_ = false;
    bool dark_ = false;
    std::vector<storage::Profile> profiles_;
    bool profiles_file_rejected_ = false;  // copy it aside before the next save
    std::unique_ptr<client::ConnectionManager> manager_;
    QString current_;
    std::map<QString, QPointer<Page>> pages_;
    std::map<QString, QPointer<QPushButton>> nav_buttons_;
    QPointer<MainWindow> window_;
    QPointer<QWidget> sidebar_;
    QPointer<QWidget> content_area_;
    QPointer<QStackedWidget> content_;
    QPointer<QLabel> status_dot_;
    QPointer<QLabel> status_text_;
    QPointer<QLabel> toast_label_;
    QPointer<QTimer> toast_timer_;
    QPointer<QTimer> pump_timer_;
    QPointer<QTimer> tick_timer_;
    std::unique_ptr<Tray> tray_;
    bool start_minimized_ = false;
    std::thread startup_thread_;  // joined on destruction, before the manager goes
};

// Base of every page: constructed with the content area and the application.
// The shell calls these hooks; a page overrides the ones it offers.
class Page : public QWidget {
    Q_OBJECT
public:
    Page(QWidget* parent, TavroApp& app) : QWidget(parent), app_(app) {}
    // Every time the page is shown, and each tick for the local gateway page.
    virtual void refresh() {}
    // Home page: after the profile list or the current profile changed.
    virtual void refresh_profiles() {}
    // Home page: every second while shown and on every state change.
    virtual void tick() {}
    // Logs page: redraw, skipping unchanged content unless `force`.
    virtual void render(bool force) { (void)force; }

protected:
    TavroApp& app_;
};

}  // namespace tavro::app
