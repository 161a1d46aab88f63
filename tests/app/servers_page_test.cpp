// Servers page and profile editor: which card buttons a connection disables,
// knock test texts against a real gateway and a silent port, file and link
// imports, and what the editor saves or refuses.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <fstream>
#include <memory>
#include <set>

#include "app/pages/page_servers.h"
#include "app/pages/profile_editor.h"
#include "app/pages/segmented.h"
#include "app/widgets/card.h"
#include "app/widgets/palette.h"
#include "gateway/gateway.h"
#include "platform/socket.h"
#include "protocol/bytes.h"
#include "protocol/crypto/identity.h"
#include "shell_support.h"
#include "storage/fingerprint.h"
#include "storage/share_link.h"
#include "tavro_app.h"

using tavro::app::ProfileEditor;
using tavro::app::ServersPage;
using tavro::app::TavroApp;
using tavro::client::Snapshot;
using tavro::client::State;
using Json = nlohmann::ordered_json;
namespace storage = tavro::storage;

// Declaring State as a metatype lets it be used as a QTest data column in
// card_buttons_follow_the_connection_data.
Q_DECLARE_METATYPE(State)

namespace {

// SERVER_KEY is a 64-character hex key that validate_profile accepts. Profiles that don't need a
// reachable gateway use it.
const std::string SERVER_KEY(64, 'a');

// The id is "fileid" plus the name's first letter, so same-named profiles share an id. The import
// tests check that imported profiles get new ids instead.
Json raw_profile(const std::string& name, const std::string& key = SERVER_KEY) {
    return Json{{"id", "fileid" + name.substr(0, 1)},
                {"name", name},
                {"host", "127.0.0.1"},
                {"spa_port", 51820},
                {"tunnel_port", 51821},
                {"server_pub", key},
                {"mode", "servicos"},
                {"forwards", {{{"target", "db"}, {"local_port", 0}, {"label", "DB"}}}}};
}

// at() throws if the profile has no "id" field.
std::string id_of(const storage::Profile& profile) {
    return profile.at("id").get<std::string>();
}

// A gateway on 127.0.0.1 that admits exactly `client`.
struct LocalGateway {
    explicit LocalGateway(const tavro::Bytes& client) {
        tavro::gateway::GatewayOptions options;
        options.spa_port = 0;
        options.tunnel_port = 0;
        tavro::gateway::TargetMap targets{{"db", {"127.0.0.1", 1}}};
        gateway = std::make_unique<tavro::gateway::Gateway>(
            server.priv.view(), server.pub, tavro::gateway::IdentitySet{client}, targets, options);
        gateway->start();
    }
    // server is declared before gateway and initialized before the constructor body runs, so its
    // keys exist when the gateway is built from them.
    tavro::crypto::IdentityPair server = tavro::crypto::gen_identity();
    std::unique_ptr<tavro::gateway::Gateway> gateway;
};

}  // namespace

class ServersPageTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<tavro::app::testing::TempHome> home_;
    std::unique_ptr<TavroApp> app_;

    ServersPage* page() { return qobject_cast<ServersPage*>(app_->page(QStringLiteral("servers"))); }
    QString in_home(const char* name) const {
        return QString::fromStdString((home_->path() / name).string());
    }
    void write_file(const char* name, const std::string& text) {
        std::ofstream(home_->path() / name, std::ios::binary) << text;
    }
    // parts returns every descendant with that object name. Callers take front(), so at least one
    // match is assumed.
    template <class T>
    static QList<T*> parts(QWidget* parent, const char* name) {
        return parent->findChildren<T*>(QLatin1String(name));
    }
    // A new-profile editor with name, host and key filled in.
    ProfileEditor* filled_editor() {
        auto* editor = new ProfileEditor(app_->window(), *app_);
        parts<QLineEdit>(editor, "name").front()->setText(QStringLiteral("Escritório"));
        parts<QLineEdit>(editor, "host").front()->setText(QStringLiteral("vpn.example.com"));
        parts<QLineEdit>(editor, "server_pub").front()->setText(QString::fromStdString(SERVER_KEY));
        return editor;
    }

private Q_SLOTS:
    void init() {
        home_ = std::make_unique<tavro::app::testing::TempHome>();
        app_ = std::make_unique<TavroApp>();
        app_->show(QStringLiteral("servers"));
    }
    void cleanup() {
        app_.reset();
        home_.reset();
    }

    // "use" is enabled on every card only when disconnected or failed. active_edit covers only the
    // profile named in the snapshot. Other cards keep edit and delete enabled in every state.
    void card_buttons_follow_the_connection_data() {
        QTest::addColumn<State>("state");
        QTest::addColumn<bool>("use");          // every card
        QTest::addColumn<bool>("active_edit");  // the connected profile's edit and delete
        QTest::newRow("disconnected") << State::DISCONNECTED << true << true;
        QTest::newRow("failed") << State::ERROR << true << true;
        QTest::newRow("connecting") << State::CONNECTING << false << false;
        QTest::newRow("connected") << State::CONNECTED << false << false;
        QTest::newRow("reconnecting") << State::RECONNECTING << false << false;
    }
    void card_buttons_follow_the_connection() {
        QFETCH(State, state);
        QFETCH(bool, use);
        QFETCH(bool, active_edit);
        app_->add_profile(storage::validate_profile(raw_profile("A")));
        app_->add_profile(storage::validate_profile(raw_profile("B")));
        // The first profile stands in as the connected one. show_cards gets only the snapshot, so
        // no real connection is needed.
        const std::string connected = id_of(app_->profiles()[0]);
        Snapshot snapshot;
        snapshot.state = state;
        snapshot.profile_id = connected;
        page()->show_cards(snapshot);
        for (const auto& profile : app_->profiles()) {
            auto* card = page()->card(id_of(profile));
            QVERIFY(card != nullptr);
            const bool is_connected = id_of(profile) == connected;
            const auto enabled = [card](const char* name) {
                return parts<QPushButton>(card, name).front()->isEnabled();
            };
            QCOMPARE(enabled("use"), use);
            QCOMPARE(enabled("edit"), is_connected ? active_edit : true);
            QCOMPARE(enabled("delete"), is_connected ? active_edit : true);
            // Test, copy link and export stay enabled on every card in every state.
            QVERIFY(enabled("test") && enabled("copy_link") && enabled("export"));
        }
        const QString name = parts<QLabel>(page()->card(connected), "name").front()->text();
        // The "● conectado" suffix appears only in CONNECTED, not while connecting or
        // reconnecting.
        QCOMPARE(name.endsWith(QStringLiteral("● conectado")), state == State::CONNECTED);
    }

    void latency_texts() {
        // No measurement means no answer. Below 1 ms shows "<1", and 12.6 ms rounds to 13.
        QCOMPARE(tavro::app::latency_text(std::nullopt), QStringLiteral("✗ sem resposta / recusado"));
        QCOMPARE(tavro::app::latency_text(0.4), QStringLiteral("✓ <1 ms"));
        QCOMPARE(tavro::app::latency_text(12.6), QStringLiteral("✓ 13 ms"));
    }

    void test_against_a_real_gateway_and_a_silent_port() {
        // The gateway admits the app's own identity, so a knock from this app gets an answer.
        LocalGateway local(app_->identity().pub);
        // This UDP socket is bound but never read, so knocks sent to its port get no reply.
        tavro::platform::Socket silent = tavro::platform::Socket::bind_udp("127.0.0.1", 0);
        // A 0.5 s knock timeout keeps the wait on the silent port short.
        app_->update_settings([](storage::AppSettings& s) { s.knock_timeout = 0.5; });

        Json answering = raw_profile("Gateway", tavro::to_hex(local.server.pub));
        answering["spa_port"] = local.gateway->spa_port();
        answering["tunnel_port"] = local.gateway->tunnel_port();
        Json quiet = raw_profile("Mudo");
        quiet["spa_port"] = silent.local_endpoint().port;
        app_->add_profile(storage::validate_profile(answering));
        app_->add_profile(storage::validate_profile(quiet));
        const std::string good = id_of(app_->profiles()[0]);
        const std::string bad = id_of(app_->profiles()[1]);

        page()->test_all();
        // test_all marks every profile as "testando…" at once, in both the page's latency text and
        // the card label, before any answer arrives.
        QCOMPARE(page()->latency(bad), QStringLiteral("testando…"));
        QCOMPARE(parts<QLabel>(page()->card(bad), "latency").front()->text(), QStringLiteral("testando…"));
        QTRY_VERIFY_WITH_TIMEOUT(page()->latency(good) != QStringLiteral("testando…"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(page()->latency(bad) != QStringLiteral("testando…"), 20000);
        // The answering gateway must show a check mark with whole milliseconds or "<1".
        QVERIFY2(
            QRegularExpression(QStringLiteral("^✓ (<1|\\d+) ms$")).match(page()->latency(good)).hasMatch(),
            qPrintable(page()->latency(good)));
        QCOMPARE(page()->latency(bad), QStringLiteral("✗ sem resposta / recusado"));
        QCOMPARE(parts<QLabel>(page()->card(bad), "latency").front()->text(),
                 QStringLiteral("✗ sem resposta / recusado"));
    }

    void importing_three_profiles_names_them_apart_and_selects_the_last() {
        // Three profiles with the same name and id are imported. The third must be renamed "Office
        // (3)" and become the current profile, and each must get a distinct id not starting with
        // "fileid".
        Json list = Json::array({raw_profile("Office"), raw_profile("Office"), raw_profile("Office")});
        write_file("three.json", list.dump());
        QVERIFY(!page()->import_file(in_home("three.json")).has_value());
        const auto& profiles = app_->profiles();
        QCOMPARE(profiles.size(), std::size_t{3});
        QCOMPARE(profiles[2].at("name").get<std::string>(), std::string("Office (3)"));
        QCOMPARE(id_of(*app_->current_profile()), id_of(profiles[2]));
        std::set<std::string> ids;
        for (const auto& profile : profiles) {
            QVERIFY(id_of(profile).rfind("fileid", 0) != 0);
            ids.insert(id_of(profile));
        }
        QCOMPARE(ids.size(), std::size_t{3});
    }

    void import_stops_at_the_first_invalid_item() {
        Json second = raw_profile("B");
        second["name"] = "  ";
        // The second item's name is blank. Import stops there with its message: "A" stays added
        // and "C" never is.
        write_file("two.json", Json::array({raw_profile("A"), second, raw_profile("C")}).dump());
        QCOMPARE(page()->import_file(in_home("two.json")).value_or(QString()),
                 QStringLiteral("Nome obrigatório"));
        QCOMPARE(app_->profiles().size(), std::size_t{1});
        // Truncated JSON returns an error and adds nothing.
        write_file("broken.json", "{\"name\": ");
        QVERIFY(page()->import_file(in_home("broken.json")).has_value());
        QCOMPARE(app_->profiles().size(), std::size_t{1});
    }

    void export_then_import_gives_the_same_profile() {
        app_->add_profile(storage::validate_profile(raw_profile("Café")));
        const auto original = app_->profiles().front();
        // Re-importing the exported file gives a copy named "Café (2)" because the name is taken.
        // The key and forwards must equal the original's.
        QVERIFY(!page()->export_profile(original, in_home("cafe.tavrovpn.json")).has_value());
        QVERIFY(!page()->import_file(in_home("cafe.tavrovpn.json")).has_value());
        auto copy = app_->profiles().back();
        QCOMPARE(copy.at("name").get<std::string>(), std::string("Café (2)"));
        QCOMPARE(copy.at("server_pub"), original.at("server_pub"));
        QCOMPARE(copy.at("forwards"), original.at("forwards"));
    }

    void only_a_share_link_prefills_the_paste_dialog() {
        const std::string link = storage::profile_share_link(storage::validate_profile(raw_profile("L")));
        QApplication::clipboard()->setText(QString::fromStdString(link));
        QCOMPARE(tavro::app::share_link_on_clipboard(), QString::fromStdString(link));
        // Text that merely contains the link prefix after other words does not count as a link, so
        // nothing is offered.
        QApplication::clipboard()->setText(QStringLiteral("olá tavrovpn://perfil/"));
        QVERIFY(tavro::app::share_link_on_clipboard().isEmpty());

        QVERIFY(!page()->import_link(QString::fromStdString(link)).has_value());
        QCOMPARE(app_->profiles().size(), std::size_t{1});
        // import_link refuses anything not in tavro link form and returns the reason.
        QCOMPARE(page()->import_link(QStringLiteral("https://x")).value_or(QString()),
                 QStringLiteral("não é um link tavrovpn://perfil/"));
    }

    void editor_saves_an_empty_local_port_as_automatic() {
        ProfileEditor* editor = filled_editor();
        // The QPointer becomes null once the editor is destroyed after a successful save. QTRY
        // waits, in case the destruction is not immediate.
        QPointer<ProfileEditor> alive(editor);
        // The blanks around "db" must be trimmed, and the empty port field must be saved as
        // local_port 0.
        parts<QLineEdit>(editor, "forward_target").front()->setText(QStringLiteral("  db  "));
        parts<QLineEdit>(editor, "forward_port").front()->clear();
        QVERIFY2(editor->save(), qPrintable(editor->error_text()));
        QTRY_VERIFY(alive.isNull());
        const auto& saved = app_->profiles().front();
        QCOMPARE(saved.at("forwards")[0].at("local_port").get<int>(), 0);
        QCOMPARE(saved.at("forwards")[0].at("target").get<std::string>(), std::string("db"));
    }

    // Two rows with the same local port 5432 must be refused with the error text. Nothing is saved
    // and the typed values stay in the form.
    void editor_refuses_duplicate_local_ports_and_keeps_the_form() {
        ProfileEditor* editor = filled_editor();
        editor->add_forward_row();
        const auto targets = parts<QLineEdit>(editor, "forward_target");
        const auto ports = parts<QLineEdit>(editor, "forward_port");
        for (int i = 0; i < 2; ++i) {
            targets[i]->setText(QStringLiteral("svc%1").arg(i));
            ports[i]->setText(QStringLiteral("5432"));
        }
        QVERIFY(!editor->save());
        QCOMPARE(editor->error_text(), QStringLiteral("Porta local repetida"));
        QVERIFY(app_->profiles().empty());
        QCOMPARE(ports[1]->text(), QStringLiteral("5432"));
        // A failed save leaves the editor alive, so the test deletes it itself.
        delete editor;
    }

    void full_vpn_saves_no_services_and_keeps_the_last_row() {
        ProfileEditor* editor = filled_editor();
        // Removing the only forward row keeps one row, so the form never has zero rows.
        parts<QPushButton>(editor, "forward_remove").front()->click();
        QCOMPARE(editor->forward_row_count(), std::size_t{1});
        editor->findChild<tavro::app::SegmentedChoice*>(QStringLiteral("mode"))
            ->button(QStringLiteral("vpn"))
            ->click();
        // Full VPN mode hides the services section, and the save stores no forwards even though a
        // row still exists.
        QVERIFY(!editor->findChild<QWidget*>(QStringLiteral("services"))->isVisibleTo(editor));
        QVERIFY2(editor->save(), qPrintable(editor->error_text()));
        const auto& saved = app_->profiles().front();
        QCOMPARE(saved.at("mode").get<std::string>(), std::string("vpn"));
        QVERIFY(saved.at("forwards").empty());
    }

    // Each row gives the key text as typed, the preview text expected, and the light variant of
    // the color expected.
    void key_preview_states_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("color");
        const QString fingerprint = QStringLiteral("Impressão digital: ") +
                                    QString::fromStdString(storage::fingerprint(tavro::Bytes(32, 0xab)));
        QString spaced;
        for (int i = 0; i < 32; ++i) spaced += QStringLiteral("AB ");
        // Blank input shows the hint in the muted color.
        QTest::newRow("empty") << "  "
                               << "64 caracteres hexadecimais, exibidos no log do gateway"
                               << tavro::app::MUTED.light;
        // 64 hex characters show the fingerprint of the 32 bytes 0xab in the muted color.
        QTest::newRow("64 hex") << QStringLiteral("ab").repeated(32) << fingerprint
                                << tavro::app::MUTED.light;
        // Upper-case pairs separated by blanks give the same fingerprint, so blanks are ignored
        // and case does not matter.
        QTest::newRow("blanks between pairs") << spaced << fingerprint << tavro::app::MUTED.light;
        // One character short shows the error text in red.
        QTest::newRow("63 hex") << QString(63, QLatin1Char('a')) << "chave incompleta ou inválida"
                                << tavro::app::RED.light;
    }
    void key_preview_states() {
        QFETCH(QString, typed);
        QFETCH(QString, preview);
        QFETCH(QString, color);
        const auto shown = tavro::app::key_preview(typed);
        QCOMPARE(shown.text, preview);
        // Only the light variant of the color is compared.
        QCOMPARE(QString::fromLatin1(shown.color.light), color);
    }

    // A key typed as 32 "aa " pairs must save as 32 bytes of 0xaa, matching what the preview
    // accepts.
    void a_key_with_blanks_saves_like_the_preview_reads_it() {
        ProfileEditor* editor = filled_editor();
        QString spaced;
        for (int i = 0; i < 32; ++i) spaced += QStringLiteral("aa ");
        parts<QLineEdit>(editor, "server_pub").front()->setText(spaced);
        parts<QLineEdit>(editor, "forward_target").front()->setText(QStringLiteral("db"));
        QVERIFY(editor->preview_text().startsWith(QStringLiteral("Impressão digital: ")));
        QVERIFY2(editor->save(), qPrintable(editor->error_text()));
        QCOMPARE(storage::profile_server_pub(app_->profiles().front()), tavro::Bytes(32, 0xaa));
    }
};

QTEST_MAIN(ServersPageTest)
#include "servers_page_test.moc"
