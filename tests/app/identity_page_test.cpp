// Identity page: when identity changes are allowed, how each key protection
// is described, and an encrypted backup taken through the page and restored
// with the right and a wrong password after the identity was replaced.
#include <QLabel>
#include <QLineEdit>
#include <QtTest>
#include <fstream>
#include <memory>

#include "app/pages/page_identity.h"
#include "app/widgets/palette.h"
#include "protocol/bytes.h"
#include "shell_support.h"
#include "storage/fingerprint.h"
#include "tavro_app.h"

using tavro::app::IdentityPage;
using tavro::app::TavroApp;
using tavro::client::State;

// Registers State so it can be a QTest data column.
Q_DECLARE_METATYPE(State)

class IdentityPageTest : public QObject {
    Q_OBJECT
private:
    // Held by pointer so init() can build a fresh data folder and application for each test
    // function. cleanup() resets the application before the folder it uses.
    std::unique_ptr<tavro::app::testing::TempHome> home_;
    std::unique_ptr<TavroApp> app_;

    // The page is looked up by name. qobject_cast yields null if that page is not an IdentityPage.
    IdentityPage* page() { return qobject_cast<IdentityPage*>(app_->page(QStringLiteral("identity"))); }
    // Tries a line edit of that name first, then a label; the name must belong to one of the two.
    QString shown(const char* name) {
        if (auto* entry = page()->findChild<QLineEdit*>(QLatin1String(name))) return entry->text();
        return page()->findChild<QLabel*>(QLatin1String(name))->text();
    }
    QString in_home(const char* name) const {
        return QString::fromStdString((home_->path() / name).string());
    }

private Q_SLOTS:
    // QtTest runs this before each test function, so each test starts on a shown identity page
    // with a newly created identity.
    void init() {
        home_ = std::make_unique<tavro::app::testing::TempHome>();
        app_ = std::make_unique<TavroApp>();
        app_->show(QStringLiteral("identity"));
    }
    void cleanup() {
        app_.reset();
        home_.reset();
    }

    // Only the disconnected and failed states allow the identity to change; every state with a
    // connection under way or up forbids it.
    void identity_changes_only_without_a_connection_data() {
        QTest::addColumn<State>("state");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("disconnected") << State::DISCONNECTED << true;
        QTest::newRow("failed") << State::ERROR << true;
        QTest::newRow("connecting") << State::CONNECTING << false;
        QTest::newRow("connected") << State::CONNECTED << false;
        QTest::newRow("reconnecting") << State::RECONNECTING << false;
    }
    void identity_changes_only_without_a_connection() {
        QFETCH(State, state);
        QFETCH(bool, allowed);
        QCOMPARE(tavro::app::identity_change_allowed(state), allowed);
    }

    void protection_texts_data() {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("color");
        QTest::newRow("legacy") << "legacy-hex"
                                << "Formato antigo, sem proteção" << tavro::app::RED.light;
        QTest::newRow("plain") << "plain"
                               << "Arquivo com permissão restrita (0600)" << tavro::app::AMBER.light;
        // An unknown scheme uses its own name as the title, with the muted colour.
        QTest::newRow("unknown") << "quantum"
                                 << "quantum" << tavro::app::MUTED.light;
    }
    void protection_texts() {
        QFETCH(QString, scheme);
        QFETCH(QString, title);
        QFETCH(QString, color);
        const auto text = tavro::app::scheme_text(scheme.toStdString());
        QCOMPARE(text.title, title);
        // color.light is a C string, so it is widened with fromLatin1 before the comparison.
        QCOMPARE(QString::fromLatin1(text.color.light), color);
    }

    void passphrase_scheme_names_its_variable() {
        QVERIFY(tavro::app::scheme_text("scrypt").explanation.contains(
            QStringLiteral("TAVROVPN_KEY_PASSPHRASE")));
    }

    void page_shows_key_fingerprint_and_file() {
        const auto& pub = app_->identity().pub;
        QCOMPARE(shown("public_key"), QString::fromStdString(tavro::to_hex(pub)));
        QCOMPARE(shown("fingerprint"), QStringLiteral("Impressão digital: ") +
                                           QString::fromStdString(tavro::storage::fingerprint(pub)));
        // A newly created identity is stored under the "plain" scheme, as this title shows.
        QCOMPARE(shown("scheme_title"), QStringLiteral("Arquivo com permissão restrita (0600)"));
        QVERIFY(shown("key_file").endsWith(QStringLiteral("client.key")));
        QVERIFY(shown("instructions").contains(QStringLiteral("tavrovpn-gateway authorize <sua-chave>")));
    }

    void backup_restores_only_with_its_password() {
        const tavro::Bytes original = app_->identity().pub;
        const QString backup = in_home("minha-identidade.tavroid");
        // write_backup and restore_backup return an error text; an empty optional means success.
        QVERIFY(!page()->write_backup(backup, QStringLiteral("senha forte 1")).has_value());

        // regenerate() must replace the key and refresh the shown key, so the restore below has
        // something to undo.
        QVERIFY(!page()->regenerate().has_value());
        const tavro::Bytes replaced = app_->identity().pub;
        QVERIFY(replaced != original);
        QCOMPARE(shown("public_key"), QString::fromStdString(tavro::to_hex(replaced)));

        // A wrong password returns this exact message and leaves the replaced key in place.
        const auto refused = page()->restore_backup(backup, QStringLiteral("senha errada"));
        QCOMPARE(refused.value_or(QString()),
                 QStringLiteral("senha incorreta ou arquivo de chave adulterado"));
        QCOMPARE(app_->identity().pub, replaced);

        // The right password brings back the original key, updates the page and raises the
        // "Identidade restaurada." toast.
        QVERIFY(!page()->restore_backup(backup, QStringLiteral("senha forte 1")).has_value());
        QCOMPARE(app_->identity().pub, original);
        QCOMPARE(shown("public_key"), QString::fromStdString(tavro::to_hex(original)));
        QVERIFY(app_->toast_label()->text().contains(QStringLiteral("Identidade restaurada.")));
    }

    void unreadable_backup_and_unwritable_target_are_reported() {
        // A regular file named "file" makes "file/b.tavroid" impossible to create, because its
        // parent is not a directory.
        std::ofstream(home_->path() / "file").put('x');
        const auto not_written =
            page()->write_backup(in_home("file/b.tavroid"), QStringLiteral("senha forte 1"));
        QVERIFY(not_written.has_value());
        QVERIFY(not_written->startsWith(QStringLiteral("Não foi possível gravar o arquivo")));

        const tavro::Bytes before = app_->identity().pub;
        // Restoring from a missing path and from the one-byte "file" both return errors, and the
        // identity stays as it was.
        QVERIFY(page()->restore_backup(in_home("missing.tavroid"), QStringLiteral("x")).has_value());
        QVERIFY(page()->restore_backup(in_home("file"), QStringLiteral("x")).has_value());
        QCOMPARE(app_->identity().pub, before);
    }
};

// QTEST_MAIN supplies main(), and the .moc include is needed for the Q_OBJECT class declared here.
QTEST_MAIN(IdentityPageTest)
#include "identity_page_test.moc"
