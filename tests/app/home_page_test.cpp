// The home page drawn from snapshots: title, detail, button and picker for
// every state, the four metrics and their special texts, and the services
// list before and after connecting, with its copy button.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <memory>
#include <optional>

#include "app/pages/page_home.h"
#include "app/pages/service_row.h"
#include "app/widgets/metric.h"
#include "app/widgets/palette.h"
#include "app/widgets/status_dot.h"
#include "shell_support.h"
#include "storage/profiles.h"
#include "tavro_app.h"

using namespace tavro;
using app::HomePage;
using client::Snapshot;
using client::State;

// Registering State and Snapshot with the meta-type system lets them serve as QTest data columns
// and be read back with QFETCH.
Q_DECLARE_METATYPE(State)
Q_DECLARE_METATYPE(Snapshot)

namespace {

// Builds one forward to target "db" labelled "Banco". A local_port of 0 is shown as "porta
// automática" before connecting. Mode "servicos" is the default; full_vpn_list passes "vpn". The
// profile goes through validate_profile before it is returned.
storage::Profile make_profile(const std::string& name, int local_port = 0,
                              const std::string& mode = "servicos") {
    storage::Profile raw = {
        {"name", name},
        {"host", "127.0.0.1"},
        {"spa_port", 9},
        {"tunnel_port", 9},
        {"server_pub", std::string(64, 'a')},
        {"mode", mode},
        {"forwards", {{{"target", "db"}, {"local_port", local_port}, {"label", "Banco"}}}}};
    return storage::validate_profile(raw);
}

Snapshot snapshot_of(State state, const std::string& message = {}) {
    Snapshot snapshot;
    snapshot.state = state;
    snapshot.profile_name = "Escritório";
    snapshot.gateway = "127.0.0.1:51821";
    snapshot.message = message;
    return snapshot;
}

// Connected with live counters, services or full VPN.
Snapshot connected(double since, client::ClientStats stats, bool vpn = false) {
    Snapshot snapshot = snapshot_of(State::CONNECTED);
    snapshot.since = since;
    snapshot.stats = stats;
    // With vpn set, the "vpn" extra has ad_block false, which full_vpn_list expects as an unlit
    // "desligado" row. Without it there are two endpoints; only the second has its last field
    // true, and it is the only row that gets an open button in services_list.
    if (vpn) {
        snapshot.extra = {{"vpn",
                           {{"address", "10.66.0.2/32"},
                            {"dns", "10.66.0.1"},
                            {"server", "h:51820"},
                            {"ad_block", false}}}};
    } else {
        snapshot.endpoints = {{"Banco", "db", 40001, false}, {"Painel", "web", 40002, true}};
    }
    return snapshot;
}

using Profiles = std::vector<storage::Profile>;

struct HomeWorld {
    app::testing::TempHome home;
    app::TavroApp application;
    // wall is the "now" the time metric is measured against: metrics_data sets since to 1,000,000
    // − 3725, and 3725 s is 1 h 2 min 5 s, shown as "1:02:05". monotonic drives the rates:
    // advancing it by 2 divides byte deltas by 2 s.
    double wall = 1'000'000;
    double monotonic = 50;
    std::unique_ptr<HomePage> page;

    // Profiles are added before the page is built, and refresh_profiles() fills the picker from
    // them. The default world has one profile named "Escritório".
    explicit HomeWorld(Profiles profiles = Profiles{make_profile("Escritório")}) {
        for (auto& profile : profiles) application.add_profile(profile);
        page = std::make_unique<HomePage>(
            nullptr, application, app::HomeClocks{[this] { return wall; }, [this] { return monotonic; }});
        page->refresh_profiles();
    }

    template <class T>
    T* named(const char* name) const {
        return page->findChild<T*>(QLatin1String(name));
    }
    QString text(const char* name) const { return named<QLabel>(name)->text(); }
    // Colours come from the dynamic property "tavro_color" and are compared with the palette's
    // light strings.
    QString color(const char* name) const { return named<QLabel>(name)->property("tavro_color").toString(); }
    app::Metric* metric(const char* name) const { return named<app::Metric>(name); }
    QList<app::ServiceRow*> rows() const { return page->findChildren<app::ServiceRow*>(); }
    // Collects every label named "note", in the order findChildren returns them.
    QStringList notes() const {
        QStringList texts;
        for (auto* note : page->findChildren<QLabel*>(QStringLiteral("note"))) texts << note->text();
        return texts;
    }
};

}  // namespace

class HomePageTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void states_data() {
        QTest::addColumn<Snapshot>("snapshot");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("title_color");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("detail_color");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("picker");
        const QString muted = app::MUTED.light;
        // A connected snapshot carrying the vpn extra, which switches the detail to the
        // whole-internet text.
        Snapshot vpn = connected(1, {}, true);
        // The "{n}" stays literal in the expected detail, so the message is shown exactly as the
        // snapshot carries it.
        Snapshot reconnecting = snapshot_of(State::RECONNECTING, "Gateway sem resposta — tentativa {n}");
        QTest::newRow("disconnected") << snapshot_of(State::DISCONNECTED) << "Desconectado" << app::TEXT.light
                                      << "Escolha um servidor e conecte." << muted << "Conectar"
                                      << "positive" << true;
        QTest::newRow("disconnected with message")
            << snapshot_of(State::DISCONNECTED, "conexão perdida (reconexão automática desligada)")
            << "Desconectado" << app::TEXT.light << "conexão perdida (reconexão automática desligada)"
            << muted << "Conectar"
            << "positive" << true;
        QTest::newRow("connecting") << snapshot_of(State::CONNECTING, "Enviando autorização (SPA)…")
                                    << "Conectando…" << app::AMBER.light << "Enviando autorização (SPA)…"
                                    << muted << "Cancelar"
                                    << "accent" << false;
        QTest::newRow("connected services")
            << snapshot_of(State::CONNECTED) << "Conectado" << app::GREEN.light
            << "Escritório  ·  gateway 127.0.0.1:51821" << muted << "Desconectar"
            << "danger" << false;
        // While reconnecting, the detail is the profile-and-gateway line with the snapshot's
        // message on a second line.
        QTest::newRow("reconnecting")
            << reconnecting << "Reconectando…" << app::AMBER.light
            << "Escritório  ·  gateway 127.0.0.1:51821\nGateway sem resposta — tentativa {n}" << muted
            << "Desconectar"
            << "danger" << false;
        QTest::newRow("full vpn") << vpn << "Conectado" << app::GREEN.light
                                  << "Escritório  ·  toda a internet deste computador passa pela VPN" << muted
                                  << "Desconectar"
                                  << "danger" << false;
        // The message "perfil 0, serviço 2: target inválido" is shown as "Serviço 2: target
        // inválido": the "perfil 0, " prefix is dropped, the next letter is upper-cased, and the
        // detail turns red like the title.
        QTest::newRow("error") << snapshot_of(State::ERROR, "perfil 0, serviço 2: target inválido") << "Falha"
                               << app::RED.light << "Serviço 2: target inválido" << app::RED.light
                               << "Conectar"
                               << "positive" << true;
    }
    void states() {
        QFETCH(Snapshot, snapshot);
        HomeWorld world;
        world.page->show_snapshot(snapshot);
        QTEST(world.text("state_title"), "title");
        QTEST(world.color("state_title"), "title_color");
        QTEST(world.text("detail"), "detail");
        QTEST(world.color("detail"), "detail_color");
        auto* button = world.named<QPushButton>("connect");
        QTEST(button->text(), "button");
        QTEST(button->property("tavro_style").toString(), "style");
        QVERIFY(button->isEnabled());
        QTEST(world.named<QComboBox>("picker")->isEnabled(), "picker");
        // The status dot takes its state straight from the snapshot.
        QCOMPARE(world.page->findChild<app::StatusDot*>()->state(), snapshot.state);
    }

    void without_profiles() {
        // With no profiles, the picker holds only "(nenhum)", connecting is disabled, and the list
        // is replaced by a single note.
        HomeWorld world(Profiles{});
        world.page->show_snapshot(snapshot_of(State::DISCONNECTED));
        auto* picker = world.named<QComboBox>("picker");
        QCOMPARE(picker->count(), 1);
        QCOMPARE(picker->currentText(), QStringLiteral("(nenhum)"));
        QVERIFY(!world.named<QPushButton>("connect")->isEnabled());
        QCOMPARE(world.text("detail"), QStringLiteral("Cadastre um servidor para começar."));
        QCOMPARE(world.notes(), QStringList{QStringLiteral("Nenhum servidor cadastrado.")});
        QVERIFY(world.rows().isEmpty());
    }

    void metrics_data() {
        QTest::addColumn<Snapshot>("snapshot");
        QTest::addColumn<QStringList>("values");  // time, sent, received, latency
        QTest::addColumn<QString>("latency_sub");
        QTest::addColumn<QString>("connection_line");
        // 3725 s before the world's wall clock, so every connected row expects "1:02:05".
        const double since = 1'000'000 - 3725;
        // Fields by position are sent, received, active, total, failures and round trip. 2048 and
        // 1536 bytes show as "2.0 KB" and "1.5 KB". No round trip shows "—" with a blank sub.
        client::ClientStats quiet{2048, 1536, 2, 5, 0, std::nullopt};
        // A round trip of 0.4 ms shows as "<1 ms", and the 3 failures add "· 3 falha(s)" to the
        // connection line.
        client::ClientStats fast{0, 0, 1, 1, 3, 0.4};
        // 12.6 ms rounds to "13 ms". In full VPN mode the byte metrics show "—" and the connection
        // line is empty.
        client::ClientStats slow{0, 0, 0, 0, 0, 12.6};
        QTest::newRow("no round trip yet")
            << connected(since, quiet) << QStringList{"1:02:05", "2.0 KB", "1.5 KB", "—"} << " "
            << "2 ativa(s) · 5 no total";
        QTest::newRow("below a millisecond, failures")
            << connected(since, fast) << QStringList{"1:02:05", "0 B", "0 B", "<1 ms"}
            << "SPA autenticado ida e volta"
            << "1 ativa(s) · 1 no total · 3 falha(s)";
        QTest::newRow("full vpn") << connected(since, slow, true) << QStringList{"1:02:05", "—", "—", "13 ms"}
                                  << "ida e volta pela VPN"
                                  << "";
        // A snapshot that is not connected shows "—" in all four metrics.
        QTest::newRow("not connected")
            << snapshot_of(State::CONNECTING) << QStringList{"—", "—", "—", "—"} << " "
            << "";
    }
    void metrics() {
        QFETCH(Snapshot, snapshot);
        QFETCH(QStringList, values);
        HomeWorld world;
        world.page->show_snapshot(snapshot);
        const char* names[] = {"metric_time", "metric_sent", "metric_received", "metric_latency"};
        for (int i = 0; i < 4; ++i) QCOMPARE(world.metric(names[i])->value(), values[i]);
        QTEST(world.metric("metric_latency")->sub(), "latency_sub");
        QTEST(world.text("connection_line"), "connection_line");
        // Only the "desde HH:MM" shape is checked, not a particular clock time.
        if (snapshot.since) {
            QVERIFY(QRegularExpression(QStringLiteral("^desde \\d\\d:\\d\\d$"))
                        .match(world.metric("metric_time")->sub())
                        .hasMatch());
        }
    }

    // Rates start at 0 for a new connection and are measured between ticks.
    void rates_between_ticks() {
        HomeWorld world;
        // The first snapshot of a connection has no earlier sample, so the rate starts at "0 B/s".
        world.page->show_snapshot(connected(world.wall, {1000, 5000, 0, 0, 0, std::nullopt}));
        QCOMPARE(world.metric("metric_sent")->sub(), QStringLiteral("0 B/s"));
        world.monotonic += 2;
        // After 2 s of monotonic time, 3072 bytes sent is 1536 B/s, shown as "1.5 KB/s", and 1024
        // received is 512 B/s.
        world.page->show_snapshot(connected(world.wall, {1000 + 3072, 5000 + 1024, 0, 0, 0, std::nullopt}));
        QCOMPARE(world.metric("metric_sent")->sub(), QStringLiteral("1.5 KB/s"));
        QCOMPARE(world.metric("metric_received")->sub(), QStringLiteral("512 B/s"));
        // The disconnected snapshot drops the previous sample. The next connection starts at "0
        // B/s" again even though its counters of 9000 exceed the earlier ones.
        world.page->show_snapshot(snapshot_of(State::DISCONNECTED));
        world.monotonic += 2;
        world.page->show_snapshot(connected(world.wall, {9000, 9000, 0, 0, 0, std::nullopt}));
        QCOMPARE(world.metric("metric_sent")->sub(), QStringLiteral("0 B/s"));
    }

    // Before connecting the rows show the plan; once connected the real ports,
    // lit and with their buttons.
    void services_list() {
        HomeWorld world;
        world.page->show_snapshot(snapshot_of(State::DISCONNECTED));
        QCOMPARE(world.text("list_title"), QStringLiteral("Serviços pelo túnel"));
        QCOMPARE(
            world.notes(),
            QStringList{QStringLiteral("Ao conectar, estes serviços ficam disponíveis no seu computador:")});
        QCOMPARE(world.rows().size(), 1);
        app::ServiceRow* planned = world.rows().front();
        // Before connecting, the single row comes from the profile's forward: port 0 reads "porta
        // automática", the row is unlit and has no copy button.
        QCOMPARE(planned->detail_text(), QStringLiteral("porta automática  →  db"));
        QVERIFY(!planned->lit());
        QVERIFY(planned->copy_button() == nullptr);

        world.page->show_snapshot(connected(world.wall, {}));
        const auto rows = world.rows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0]->label_text(), QStringLiteral("●  Banco"));
        QCOMPARE(rows[0]->detail_text(), QStringLiteral("127.0.0.1:40001  →  db"));
        QVERIFY(rows[0]->lit());
        QVERIFY(rows[0]->open_button() == nullptr);
        QVERIFY(rows[1]->open_button() != nullptr);
        // Copying puts the address on the system clipboard and raises a toast naming it.
        rows[0]->copy_button()->click();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("127.0.0.1:40001"));
        QVERIFY(world.application.toast_label()->text().contains(QStringLiteral("127.0.0.1:40001 copiado")));

        // An unchanged connection keeps its rows.
        world.page->show_snapshot(connected(world.wall, {}));
        // The same row object must come back, so an unchanged snapshot does not rebuild the list.
        QCOMPARE(world.rows().front(), rows[0]);
    }

    void changed_target_redraws_while_disconnected() {
        HomeWorld world;
        world.page->show_snapshot(snapshot_of(State::DISCONNECTED));
        // Edits a copy of the current profile and saves it with update_profile. The next
        // disconnected snapshot must show port 15432 and target "cache" instead of the automatic
        // port.
        storage::Profile changed = *world.application.current_profile();
        changed["forwards"][0]["target"] = "cache";
        changed["forwards"][0]["local_port"] = 15432;
        world.application.update_profile(changed);
        world.page->show_snapshot(snapshot_of(State::DISCONNECTED));
        QCOMPARE(world.rows().front()->detail_text(), QStringLiteral("127.0.0.1:15432  →  cache"));
    }

    void full_vpn_list() {
        HomeWorld world(Profiles{make_profile("Casa", 0, "vpn")});
        // A profile in "vpn" mode titles the list "VPN completa" and shows two notes while
        // connecting.
        world.page->show_snapshot(snapshot_of(State::CONNECTING));
        QCOMPARE(world.text("list_title"), QStringLiteral("VPN completa"));
        QCOMPARE(world.notes().size(), 2);
        world.page->show_snapshot(connected(world.wall, {}, true));
        const auto rows = world.rows();
        QCOMPARE(rows.size(), 3);
        // The second of the three rows carries the VPN address. The third is the ad-block row,
        // which stays unlit with no copy button because the snapshot has ad_block false.
        QCOMPARE(rows[1]->detail_text(), QStringLiteral("10.66.0.2/32"));
        QVERIFY(rows[0]->lit() && rows[1]->lit());
        QVERIFY(!rows[2]->lit());
        QCOMPARE(rows[2]->detail_text(), QStringLiteral("desligado (Configurações)"));
        QVERIFY(rows[2]->copy_button() == nullptr);
    }

    // The button does what it says: connect, then cancel while connecting.
    void button_connects_and_cancels() {
        HomeWorld world;
        world.page->show_snapshot(snapshot_of(State::DISCONNECTED));
        // The click while disconnected starts a connection in the manager. The page learns of the
        // new state only from the snapshot fed next, so the second click sees "connecting" and
        // cancels.
        world.named<QPushButton>("connect")->click();
        QVERIFY(world.application.manager().state() != State::DISCONNECTED);
        world.page->show_snapshot(snapshot_of(State::CONNECTING));
        world.named<QPushButton>("connect")->click();
        QCOMPARE(world.application.manager().state(), State::DISCONNECTED);
    }

    void picker_selects_by_position() {
        // Two profiles with the same name, so only selection by index, not by text, can pick the
        // second one's id.
        HomeWorld world(Profiles{make_profile("Mesmo"), make_profile("Mesmo")});
        const std::string second = world.application.profiles()[1]["id"].get<std::string>();
        auto* picker = world.named<QComboBox>("picker");
        QCOMPARE(picker->count(), 2);
        picker->setCurrentIndex(1);
        // Emitted by hand because QComboBox emits activated only on user interaction, not on
        // setCurrentIndex.
        Q_EMIT picker->activated(1);
        QCOMPARE((*world.application.current_profile())["id"].get<std::string>(), second);
    }
};

// QTEST_MAIN supplies main(), and the .moc include is needed for the Q_OBJECT class declared in
// this file.
QTEST_MAIN(HomePageTest)
#include "home_page_test.moc"
