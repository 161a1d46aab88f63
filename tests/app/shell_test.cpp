// The application shell: notifications, closing and quitting, profiles,
// start-up failures and page switching.
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QtTest>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "app_entry.h"
#include "app_notifications.h"
#include "dialog_support.h"
#include "log_store.h"
#include "shell_support.h"
#include "storage/data_dir.h"
#include "storage/i18n.h"
#include "storage/identity_keys.h"
#include "storage/profiles.h"
#include "tavro_app.h"
#include "tray/tray.h"

using tavro::app::ShellOptions;
using tavro::app::StartupError;
using tavro::app::TavroApp;
using tavro::app::Tray;
using tavro::client::Snapshot;
using State = tavro::client::State;
namespace storage = tavro::storage;
namespace fs = std::filesystem;

// Registers State so that it can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(State)

namespace {

// Builds a raw profile with one forward and a 64-character server_pub of repeated 'a'. It then
// passes the profile through validate_profile, so each test works on the validated form rather
// than the raw one.
storage::Profile make_profile(const std::string& name) {
    storage::Profile raw = {{"name", name},
                            {"host", "127.0.0.1"},
                            {"spa_port", 51820},
                            {"tunnel_port", 51821},
                            {"server_pub", std::string(64, 'a')},
                            {"mode", "servicos"},
                            {"forwards", {{{"target", "db"}, {"local_port", 0}, {"label", "DB"}}}}};
    return storage::validate_profile(raw);
}

// The profile name is fixed, so every expected body and tooltip in this suite mentions
// "Escritório". Only the number of endpoints matters, not what they hold: with endpoints = 2 the
// connected body reads "2 serviço(s) liberado(s)".
Snapshot snapshot_of(State state, const std::string& message = "", int endpoints = 0) {
    Snapshot snapshot;
    snapshot.state = state;
    snapshot.profile_name = "Escritório";
    snapshot.message = message;
    snapshot.endpoints.resize(static_cast<std::size_t>(endpoints));
    return snapshot;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// rfind with position 0 can match only at the start, so this keeps only names that begin with the
// rejected-copy prefix.
std::vector<fs::path> rejected_copies(const fs::path& folder) {
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("profiles.json.rejected-", 0) == 0)
            copies.push_back(entry.path());
    }
    return copies;
}

// The scope must match exactly, but the fragment may appear anywhere in the message.
bool log_contains(TavroApp& app, const std::string& scope, const std::string& fragment) {
    for (const auto& entry : app.logs().entries()) {
        if (entry.scope == scope && entry.message.find(fragment) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

// Each test builds its own TavroApp. It never shares one with another test, so window, tray and
// settings state cannot carry over between tests.
class ShellTest : public QObject {
    Q_OBJECT
private:
    // Recreated in init and dropped in cleanup, so each test starts in an empty data folder and
    // the environment is restored afterwards.
    std::unique_ptr<tavro::app::testing::TempHome> home_;

private Q_SLOTS:
    void init() { home_ = std::make_unique<tavro::app::testing::TempHome>(); }
    void cleanup() { home_.reset(); }

    // An empty title means no notification is expected, and then the body column is not checked.
    // Example: the "failed" row turns the message "perfil 0: nome obrigatório" into the body "Nome
    // obrigatório". The "same state" row shows that an ERROR followed by another ERROR stays
    // silent even when it carries a new message.
    void notification_for_each_change_data() {
        QTest::addColumn<State>("previous");
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");  // empty: no notification
        QTest::addColumn<QString>("body");
        const QString none;
        QTest::newRow("connected") << State::CONNECTING << State::CONNECTED << none << "Conectado"
                                   << "Escritório — 2 serviço(s) liberado(s)";
        QTest::newRow("reconnected") << State::RECONNECTING << State::CONNECTED << none << "Reconectado"
                                     << "Escritório — 2 serviço(s) liberado(s)";
        QTest::newRow("unstable") << State::CONNECTED << State::RECONNECTING << none << "Conexão instável"
                                  << "O gateway parou de responder; tentando de novo.";
        QTest::newRow("failed") << State::CONNECTING << State::ERROR << "perfil 0: nome obrigatório"
                                << "Falha ao conectar"
                                << "Nome obrigatório";
        QTest::newRow("lost") << State::CONNECTED << State::DISCONNECTED << "gateway sumiu"
                              << "Desconectado"
                              << "gateway sumiu";
        QTest::newRow("user disconnect") << State::CONNECTED << State::DISCONNECTED << none << none << none;
        QTest::newRow("connecting") << State::DISCONNECTED << State::CONNECTING << none << none << none;
        QTest::newRow("same state") << State::ERROR << State::ERROR << "de novo" << none << none;
    }
    // Every snapshot is built with 2 endpoints, which is why both connected rows expect "2
    // serviço(s)".
    void notification_for_each_change() {
        QFETCH(State, previous);
        QFETCH(State, state);
        QFETCH(QString, message);
        QFETCH(QString, title);
        QFETCH(QString, body);
        const auto note =
            tavro::app::choose_notification(previous, snapshot_of(state, message.toStdString(), 2));
        QCOMPARE(note.has_value(), !title.isEmpty());
        if (!note) return;
        QCOMPARE(note->title, title);
        QCOMPARE(note->body, body);
    }

    // There are three cases in order. With the window hidden, a change notifies. With the window
    // active, nothing is notified, but the tray state still follows. With the window hidden but
    // notifications turned off in the settings, nothing is notified either. In all three cases the
    // tray state is updated.
    void notifies_only_when_the_window_is_not_in_front() {
        TavroApp app(nullptr, false, "client", ShellOptions{true});
        QSignalSpy notified(&app.tray(), &Tray::notified);

        app.on_change(snapshot_of(State::CONNECTED, "", 1));  // window hidden
        QCOMPARE(notified.count(), 1);
        QCOMPARE(app.tray().icon()->toolTip(), QStringLiteral("TavroVPN — Conectado (Escritório)"));

        app.show_window();
        QVERIFY(QTest::qWaitForWindowActive(app.window()));
        app.on_change(snapshot_of(State::RECONNECTING));
        QCOMPARE(notified.count(), 1);
        QCOMPARE(app.tray().state(), State::RECONNECTING);

        app.window()->hide();
        app.update_settings([](storage::AppSettings& s) { s.notifications = false; });
        app.on_change(snapshot_of(State::ERROR, "falhou"));
        QCOMPARE(notified.count(), 1);
        QCOMPARE(app.tray().state(), State::ERROR);
    }

    // The window quits unless there is a tray and minimize_to_tray is on.
    void closing_the_window_data() {
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("minimize_to_tray");
        QTest::addColumn<bool>("quits");
        QTest::newRow("to the tray") << true << true << false;
        QTest::newRow("setting off") << true << false << true;
        QTest::newRow("no tray") << false << true << true;
    }
    // In every row close() returns false, because the shell handles the request itself. When
    // quitting, the window is destroyed later, so the QPointer is polled until it clears itself.
    void closing_the_window() {
        QFETCH(bool, tray);
        QFETCH(bool, minimize_to_tray);
        QFETCH(bool, quits);
        TavroApp app(nullptr, false, "client", ShellOptions{tray});
        app.update_settings([&](storage::AppSettings& s) { s.minimize_to_tray = minimize_to_tray; });
        app.present_window();
        QPointer<QWidget> window = app.window();
        QVERIFY(window->isVisible());
        QVERIFY(window->close() == false);  // the shell takes over the close request
        QCOMPARE(app.quitting(), quits);
        if (quits) {
            QTRY_VERIFY(window.isNull());
        } else {
            QVERIFY(!window->isVisible());
            QVERIFY(app.tray().available());
        }
    }

    // Two quit calls and a close_window still destroy the window exactly once. Afterwards window()
    // returns null and quitting() stays true.
    void a_second_quit_does_nothing() {
        TavroApp app;
        QSignalSpy destroyed(app.window(), &QObject::destroyed);
        app.quit();
        app.quit();
        app.close_window();
        QTRY_COMPARE(destroyed.count(), 1);
        QVERIFY(app.window() == nullptr);
        QVERIFY(app.quitting());
    }

    // With the second constructor argument true and no tray, the window is shown minimized. With a
    // tray, it is not shown at all.
    void start_minimized_without_a_tray_minimises() {
        TavroApp without_tray(nullptr, true);
        without_tray.present_window();
        QVERIFY(without_tray.window()->isMinimized());
        TavroApp with_tray(nullptr, true, "client", ShellOptions{true});
        with_tray.present_window();
        QVERIFY(!with_tray.window()->isVisible());
    }

    // Adding the same name three times gives "Office", "Office (2)" and "Office (3)", and the
    // newest profile becomes the current one. Renaming the third profile back to "Office" through
    // update_profile is kept as it is, both in memory and on disk.
    void added_profiles_get_unique_names() {
        TavroApp app;
        for (int i = 0; i < 3; ++i) app.add_profile(make_profile("Office"));
        const auto& profiles = app.profiles();
        QCOMPARE(profiles.size(), std::size_t{3});
        QCOMPARE(profiles[1]["name"].get<std::string>(), std::string("Office (2)"));
        QCOMPARE(profiles[2]["name"].get<std::string>(), std::string("Office (3)"));
        QCOMPARE(app.current_profile()->at("id"), profiles[2]["id"]);
        QVERIFY(app.toast_label()->text().contains(QStringLiteral("Servidor “Office (3)” adicionado.")));

        storage::Profile renamed = profiles[2];
        renamed["name"] = "Office";
        app.update_profile(renamed);
        QCOMPARE(app.profiles()[2]["name"].get<std::string>(), std::string("Office"));
        const auto stored = storage::load_profiles();
        QCOMPARE(stored.size(), std::size_t{3});
        QCOMPARE(stored[2]["name"].get<std::string>(), std::string("Office"));
    }

    // After the current profile B is removed, last_profile_id still holds B's id, yet
    // current_profile falls back to the first remaining profile, A. Once no profiles are left,
    // connect_current does not connect and switches to the "servers" page instead.
    void current_profile_falls_back_to_the_first() {
        TavroApp app;
        app.add_profile(make_profile("A"));
        app.add_profile(make_profile("B"));
        const std::string b = app.profiles()[1]["id"];
        QCOMPARE(app.current_profile()->at("id").get<std::string>(), b);
        app.remove_profile(b);
        QCOMPARE(app.settings().last_profile_id, b);
        QCOMPARE(app.current_profile()->at("name").get<std::string>(), std::string("A"));
        app.remove_profile(app.profiles()[0]["id"]);
        QVERIFY(!app.current_profile());
        app.connect_current();
        QCOMPARE(app.current_page(), QStringLiteral("servers"));
    }

    // The truncated JSON fails to load: the app starts with no profiles, logs the reason and
    // leaves the file untouched. The first save copies the file aside once and names the copy in
    // the log. The second save makes no further copy.
    void a_rejected_profile_file_is_kept_before_it_is_replaced() {
        const fs::path file = storage::data_dir() / "profiles.json";
        const std::string garbage = "[{\"name\": \"meu perfil antigo\"";
        std::ofstream(file, std::ios::binary) << garbage;
        TavroApp app;
        QVERIFY(app.profiles().empty());
        QVERIFY(log_contains(app, "vpn", "profiles.json ignorado: "));
        QCOMPARE(read_text(file), garbage);

        app.add_profile(make_profile("Novo"));
        const auto copies = rejected_copies(file.parent_path());
        QCOMPARE(copies.size(), std::size_t{1});
        QCOMPARE(read_text(copies[0]), garbage);
        QVERIFY(log_contains(app, "vpn", copies[0].filename().string()));
        QCOMPARE(storage::load_profiles().size(), std::size_t{1});
        app.add_profile(make_profile("Outro"));  // kept aside once, not at every save
        QCOMPARE(rejected_copies(file.parent_path()).size(), std::size_t{1});
    }

    // The identity is written with one passphrase and then read with another, so the constructor
    // throws StartupError. run_gui catches this, returns 1 and shows a message box that names the
    // variable. The DialogDriver records the text and rejects the box so that the test can
    // continue.
    void an_unreadable_identity_stops_start_up_with_a_clear_error() {
        qputenv("TAVROVPN_KEY_PASSPHRASE", "a senha certa");
        storage::ensure_identity("client");
        qputenv("TAVROVPN_KEY_PASSPHRASE", "outra senha");
        QVERIFY_THROWS_EXCEPTION(StartupError, TavroApp());

        QString shown;
        const tavro::app::testing::DialogDriver reader([&](QDialog* dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(dialog)) shown = box->text();
            dialog->reject();
        });
        QCOMPARE(tavro::app::run_gui(false), 1);
        QVERIFY(reader.acted());
        QVERIFY(shown.contains(QStringLiteral("TAVROVPN_KEY_PASSPHRASE")));
        qunsetenv("TAVROVPN_KEY_PASSPHRASE");
    }

    // The "gateway" page is refused because no gateway was passed, so "logs" stays current. After
    // the language change, the same page and the one log entry are still there. The i18n language
    // is process-wide, so the test sets it back to "pt".
    void switching_language_keeps_the_page_and_the_log() {
        TavroApp app;
        app.logs().add("vpn", "antes");
        app.show(QStringLiteral("logs"));
        app.show(QStringLiteral("gateway"));  // no gateway: ignored
        QCOMPARE(app.current_page(), QStringLiteral("logs"));
        app.update_settings([](storage::AppSettings& s) { s.language = "en"; });
        app.apply_language();
        QCOMPARE(app.current_page(), QStringLiteral("logs"));
        QVERIFY(app.page(QStringLiteral("logs")) != nullptr);
        QCOMPARE(app.logs().entries().size(), std::size_t{1});
        QVERIFY(app.toast_label()->text().contains(QStringLiteral("Language changed.")));
        tavro::i18n::set_language("pt");
    }
};

// QTEST_MAIN builds a QApplication, which the widgets and tray in these tests need.
QTEST_MAIN(ShellTest)
#include "shell_test.moc"
