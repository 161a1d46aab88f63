// The local gateway page against a real gateway on 127.0.0.1: authorizing by
// typed key, the invalid-key dialog, revoking with the own-identity warning,
// and the session text of a real tunnel that revocation cuts.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <optional>

#include "app/pages/page_gateway.h"
#include "client/vpn_client.h"
#include "dialog_support.h"
#include "gateway/gateway.h"
#include "platform/socket.h"
#include "protocol/crypto/identity.h"
#include "shell_support.h"
#include "storage/authorizations.h"
#include "storage/fingerprint.h"
#include "tavro_app.h"

using namespace tavro;
using app::GatewayPage;
using app::testing::dialog_part;
using app::testing::DialogDriver;

namespace {

// The text the session box must show while the gateway has no sessions. The sessions test compares
// against it both before any tunnel opens and after revocation has ended the tunnel.
const char* const EMPTY_SESSIONS =
    "Nenhuma sessão aberta agora.\n\nCada conexão de um programa pelo túnel\naparece aqui enquanto durar.";

// A data folder, the application, a started gateway with one real target, and the page.
struct PageWorld {
    // Declared before the application and the gateway. By member order it exists while they are
    // built and is destroyed only after them.
    app::testing::TempHome home;
    app::TavroApp application;
    // A fresh server key pair for each world. The client in the sessions test needs server.pub to
    // reach this gateway.
    crypto::IdentityPair server = crypto::gen_identity();
    // Port 0 lets the OS choose a free port. The chosen port is read back through local_endpoint()
    // when the target map is built below.
    platform::Socket target = platform::Socket::listen_tcp("127.0.0.1", 0);
    std::unique_ptr<gateway::Gateway> gw;
    // Returned by the clock lambda given to the page. Tests assign it directly to set the duration
    // the page shows; for example, started + 5.5 is shown as 0:00:05.
    double now = 0;
    // Held by unique_ptr so the destructor can destroy the page before stopping the gateway that
    // the page refers to.
    std::unique_ptr<GatewayPage> page;

    PageWorld() {
        gateway::GatewayOptions options;
        // Both ports at 0 let the OS pick free ones. The client later reads the real ones through
        // spa_port() and tunnel_port().
        options.spa_port = 0;
        options.tunnel_port = 0;
        // Starts with an empty IdentitySet, so no key is authorized until a test types one. The
        // only target is "db", pointing at the listener above.
        gw = std::make_unique<gateway::Gateway>(
            server.priv, server.pub, gateway::IdentitySet{},
            gateway::TargetMap{{"db", {"127.0.0.1", target.local_endpoint().port}}}, options);
        gw->start();
        // The lambda captures this, so every call reads the current value of now rather than a
        // copy taken here.
        page = std::make_unique<GatewayPage>(nullptr, application, *gw, [this] { return now; });
    }
    ~PageWorld() {
        // The page is reset first because it holds *gw; stopping the gateway while the page still
        // exists would leave the page working on a stopped gateway.
        page.reset();
        gw->stop();
    }

    std::vector<QString> fingerprints_shown() const {
        std::vector<QString> shown;
        for (auto* label : page->findChildren<QLabel*>(QStringLiteral("fingerprint")))
            shown.push_back(label->text().remove(QChar(0x200B)));  // break opportunities
        return shown;
    }
    // The "nobody" label is the page's empty-list placeholder. Its presence means no authorized
    // key is listed.
    bool nobody_shown() const { return page->findChild<QLabel*>(QStringLiteral("nobody")) != nullptr; }

    // Types a key and presses "Autorizar"; returns the title of a dialog it raised.
    std::optional<QString> authorize(const QString& typed) {
        // Stays empty when no dialog appears, so a successful authorization returns nullopt.
        std::optional<QString> dialog_title;
        page->findChild<QLineEdit*>(QStringLiteral("key_entry"))->setText(typed);
        // Installed before the click so it is in place when the page raises a dialog. The handler
        // records the title and presses "ok"; the driver lasts until the function returns.
        const DialogDriver driver([&](QDialog* dialog) {
            dialog_title = dialog->windowTitle();
            dialog_part<QPushButton>(dialog, "ok")->click();
        });
        page->findChild<QPushButton*>(QStringLiteral("authorize"))->click();
        return dialog_title;
    }

    // Presses "Revogar" on the row of `pub`; returns the confirmation's message.
    QString revoke(const Bytes& pub, bool accept) {
        QString message;
        // Same pattern as authorize(). The accept flag chooses "ok" or "cancel", so callers can
        // test both outcomes of the confirmation.
        const DialogDriver driver([&](QDialog* dialog) {
            message = dialog_part<QLabel>(dialog, "message")->text();
            dialog_part<QPushButton>(dialog, accept ? "ok" : "cancel")->click();
        });
        // Calls the page's revoke() directly instead of finding the row's button.
        page->revoke(pub);
        return message;
    }
};

// Lower-case hex pairs joined by separator. For example, bytes {0x0a, 0xff} with " " give "0a ff";
// with the default empty separator the digits run together, which the test rows treat as 64 digits
// for a public key.
QString hex_of(const Bytes& bytes, const QString& separator = {}) {
    QStringList pairs;
    // Width 2 with '0' fill turns 0x05 into "05" rather than "5", so every byte adds exactly two
    // digits.
    for (std::uint8_t b : bytes) pairs << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
    return pairs.join(separator);
}

}  // namespace

class GatewayPageTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row is one edit away from a valid key: one digit short, one digit extra, a non-hex last
    // pair, a blank splitting the first pair, or nothing at all.
    void invalid_keys_are_refused_data() {
        QTest::addColumn<QString>("typed");
        const QString full = hex_of(crypto::gen_identity().pub);
        QTest::newRow("63 digits") << full.left(63);
        QTest::newRow("65 digits") << full + QLatin1Char('a');
        QTest::newRow("not hex") << full.left(62) + QStringLiteral("zz");
        // Blanks between pairs are accepted in keys_are_authorized, but a blank inside a pair, as
        // in "a bcd…", must be refused.
        QTest::newRow("blank inside a pair") << full.left(1) + QLatin1Char(' ') + full.mid(1);
        QTest::newRow("empty") << QString();
    }
    void invalid_keys_are_refused() {
        QFETCH(QString, typed);
        // A new world per row keeps state from one row out of the next.
        PageWorld world;
        // The refusal is checked in three places: the dialog title, the gateway's live set and the
        // stored authorizations. The list must also still show its placeholder.
        QCOMPARE(world.authorize(typed), std::optional<QString>(QStringLiteral("Chave inválida")));
        QVERIFY(world.gw->authorized()->empty());
        QVERIFY(storage::load_authorizations().empty());
        QVERIFY(world.nobody_shown());
    }

    void keys_are_authorized_data() {
        QTest::addColumn<QString>("separator");
        QTest::newRow("64 digits") << QString();
        QTest::newRow("pairs separated by blanks") << QStringLiteral(" ");
    }
    void keys_are_authorized() {
        QFETCH(QString, separator);
        PageWorld world;
        const Bytes pub = crypto::gen_identity().pub;
        // Leading blanks and a trailing newline around the hex check that surrounding whitespace
        // is trimmed before parsing.
        QCOMPARE(world.authorize(QStringLiteral("  ") + hex_of(pub, separator) + QStringLiteral("\n")),
                 std::nullopt);
        QCOMPARE(*world.gw->authorized(), gateway::IdentitySet{pub});
        QCOMPARE(world.fingerprints_shown(),
                 std::vector<QString>{QString::fromStdString(storage::fingerprint(pub))});
        // A successful authorization clears the entry.
        QVERIFY(world.page->findChild<QLineEdit*>(QStringLiteral("key_entry"))->text().isEmpty());
        QVERIFY(!world.nobody_shown());
        // Again: same file, same set, same list.
        const std::string before = storage::format_authorizations(storage::load_authorizations());
        QCOMPARE(world.authorize(hex_of(pub)), std::nullopt);
        QCOMPARE(storage::format_authorizations(storage::load_authorizations()), before);
        QCOMPARE(world.fingerprints_shown().size(), std::size_t{1});
    }

    void revoking_asks_and_warns_for_the_own_identity_data() {
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("accept");
        QTest::newRow("other, confirmed") << false << true;
        QTest::newRow("other, cancelled") << false << false;
        QTest::newRow("own, confirmed") << true << true;
        QTest::newRow("own, cancelled") << true << false;
    }
    void revoking_asks_and_warns_for_the_own_identity() {
        QFETCH(bool, own);
        QFETCH(bool, accept);
        PageWorld world;
        // With own set, the key is the application's own identity, which is the case that adds the
        // warning to the message.
        const Bytes pub = own ? world.application.identity().pub : crypto::gen_identity().pub;
        world.authorize(hex_of(pub));
        // The "own" label must exist for the application's key; for other keys this check passes
        // either way.
        QVERIFY(world.page->findChild<QLabel*>(QStringLiteral("own")) != nullptr || !own);
        const QString message = world.revoke(pub, accept);
        // The warning is appended only for the own identity, so endsWith() must equal own in all
        // four rows.
        QCOMPARE(message.endsWith(QStringLiteral(" Esta é a identidade deste computador — a VPN vai cair.")),
                 own);
        QVERIFY(message.startsWith(QStringLiteral("Revogar derruba na hora")));
        // Confirming empties the gateway set, the stored list and the page list; cancelling leaves
        // all three as they were.
        QCOMPARE(world.gw->authorized()->empty(), accept);
        QCOMPARE(storage::load_authorized().empty(), accept);
        QCOMPARE(world.nobody_shown(), accept);
    }

    // A real tunnel shows up with its growing duration; revoking its identity
    // cuts it, and the next tick shows the empty text again.
    void sessions_follow_the_gateway() {
        PageWorld world;
        QCOMPARE(world.page->findChild<QPlainTextEdit*>()->toPlainText(), QString::fromUtf8(EMPTY_SESSIONS));
        const auto& me = world.application.identity();
        // The application's own key is authorized, so the client built from it below is accepted.
        world.authorize(hex_of(me.pub));
        client::VpnClient client(me.priv, me.pub, world.server.pub, "127.0.0.1", world.gw->spa_port(),
                                 world.gw->tunnel_port());
        // The knock must succeed before a stream can be opened.
        QVERIFY(client.knock());
        client::Stream stream = client.open_stream("db");
        // Polls at most 400 × 5 ms = 2 s for the gateway to list the session, stopping as soon as
        // one appears.
        for (int i = 0; i < 400 && world.gw->sessions().empty(); ++i) QTest::qWait(5);
        QCOMPARE(world.gw->sessions().size(), std::size_t{1});

        // The expected durations are built from the gateway's own start time, so the shown seconds
        // are exact.
        const double started = world.gw->sessions().front().started;
        auto* box = world.page->findChild<QPlainTextEdit*>();
        const QString first_line = QString::fromStdString(storage::fingerprint(me.pub)).left(14) +
                                   QStringLiteral("  127.0.0.1  → db");
        for (int seconds : {5, 6}) {
            // At started + 5.5 the box must show 0:00:05 and at 6.5 it must show 0:00:06, so half
            // seconds are dropped, not rounded up. The byte counters stay at 0 B because no data
            // crosses the stream.
            world.now = started + seconds + 0.5;
            world.page->tick();
            QCOMPARE(box->toPlainText(),
                     first_line + QStringLiteral("\n   há 0:00:0%1  ↓ 0 B  ↑ 0 B\n").arg(seconds));
        }

        world.revoke(me.pub, true);
        // Same bounded poll, now waiting for revocation to close the session.
        for (int i = 0; i < 400 && !world.gw->sessions().empty(); ++i) QTest::qWait(5);
        // The box changes only on tick(), so without this call it would still show the old
        // session.
        world.page->tick();
        QCOMPARE(box->toPlainText(), QString::fromUtf8(EMPTY_SESSIONS));
        QVERIFY(box->isReadOnly());
    }
};

// QTEST_MAIN supplies main(). The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(GatewayPageTest)
#include "gateway_page_test.moc"
