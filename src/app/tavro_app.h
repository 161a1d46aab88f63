// The desktop application object: owns the settings, the identity, the profile
// list, the log store, the connection manager and the tray, builds the main
// window, and is the only bridge from background threads to the widgets.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/connection_manager.h"
#include "storage/profiles.h"
#include "storage/settings.h"

class QWidget;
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
class HomePage;

class TavroApp : public QObject {
    Q_OBJECT
public:
    // `gateway` is present only in the demonstration; it adds the local gateway page.
    explicit TavroApp(gateway::Gateway* gateway = nullptr, bool start_minimized = false,
                      std::string identity_name = "client", QObject* parent = nullptr);
    ~TavroApp() override;

    // Enters the event loop; returns when the window is gone.
    int run();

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
    LogStore& logs() { return *logs_; }
    Tray& tray() { return *tray_; }
    gateway::Gateway* gateway() const { return gateway_; }
    QWidget* window() const { return window_; }
    Page* page(const QString& key) const;

    // Runs the queued tasks now (the pump does this every 100 ms); for tests.
    void drain_tasks();

private:
    void build_ui();
    void on_change(const client::Snapshot& snapshot);
    void tick();
    void pump();
    void close_window();
    void tray_toggle();
    QString tray_label() const;
    void save_profiles();

    gateway::Gateway* gateway_;
    std::string identity_name_;
    storage::AppSettings settings_;
    storage::SharedSettings shared_settings_;
    client::Identity identity_;
    std::unique_ptr<LogStore> logs_;
    std::mutex tasks_mutex_;
    std::deque<std::function<void()>> tasks_;
    client::State last_state_ = client::State::DISCONNECTED;
    bool quitting_ = false;
    bool dark_ = false;
    std::vector<storage::Profile> profiles_;
    std::unique_ptr<client::ConnectionManager> manager_;
    QString current_;
    std::map<QString, QPointer<Page>> pages_;
    std::map<QString, QPointer<QPushButton>> nav_buttons_;
    QPointer<QWidget> window_;
    QPointer<QWidget> sidebar_;
    QPointer<QStackedWidget> content_;
    QPointer<QLabel> status_dot_;
    QPointer<QLabel> status_text_;
    QPointer<QLabel> toast_label_;
    QPointer<QTimer> toast_timer_;
    std::unique_ptr<Tray> tray_;
    friend class TavroAppTest;
};

// Base of every page: constructed with the content area and the application.
class Page : public QWidget {
    Q_OBJECT
public:
    Page(QWidget* parent, TavroApp& app) : QWidget(parent), app_(app) {}
    // Called every time the page is shown; the logs page also renders with force.
    virtual void refresh() {}

protected:
    TavroApp& app_;
};

}  // namespace tavro::app
