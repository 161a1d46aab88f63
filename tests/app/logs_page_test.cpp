// Logs page: which entries each filter and search let through, the line
// format, redrawing only on change, clearing, and export of the visible view.
// The timing benchmarks run only when TAVRO_APP_BENCH is set.
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>
#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/log_store.h"
#include "app/pages/log_filter.h"
#include "app/pages/page_logs.h"
#include "shell_support.h"
#include "tavro_app.h"

using tavro::app::LogEntry;
using tavro::app::LogsPage;
using tavro::app::TavroApp;

namespace {

// Reads in binary mode so the exported line breaks are compared byte for byte, with no newline
// translation.
std::string read_bytes(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

class LogsPageTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<tavro::app::testing::TempHome> home_;
    // init creates home_ before app_, and cleanup resets app_ before home_, so the app is always
    // destroyed before its home.
    std::unique_ptr<TavroApp> app_;

    // The logs page is looked up by its key; qobject_cast yields null if that page is not a
    // LogsPage.
    LogsPage* page() { return qobject_cast<LogsPage*>(app_->page(QStringLiteral("logs"))); }
    QPlainTextEdit* view() { return page()->findChild<QPlainTextEdit*>(QStringLiteral("log_view")); }

    // The scope is "spa" when i is divisible by 3 and "vpn" otherwise, and the message ends in "
    // falhou" when i is divisible by 7. For example, fill(4) gives 0 spa "evento 0 falhou", 1 vpn,
    // 2 vpn and 3 spa "evento 3 autorizado ✓".
    void fill(int count) {
        for (int i = 0; i < count; ++i) {
            app_->logs().add(i % 3 == 0 ? "spa" : "vpn",
                             "evento " + std::to_string(i) + (i % 7 == 0 ? " falhou" : " autorizado ✓"));
        }
    }

private Q_SLOTS:
    // Each test starts with a fresh home and app, with the logs page already shown.
    void init() {
        home_ = std::make_unique<tavro::app::testing::TempHome>();
        app_ = std::make_unique<TavroApp>();
        app_->show(QStringLiteral("logs"));
    }
    void cleanup() {
        app_.reset();
        home_.reset();
    }

    // Each row gives a filter label, the entry's scope and message, the search text, and whether
    // matches() must let the entry through.
    void matches_filters_and_search_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("shown");
        QTest::newRow("all") << "Tudo"
                             << "forward"
                             << "x"
                             << "" << true;
        QTest::newRow("connection keeps vpn") << "Conexão"
                                              << "vpn"
                                              << "x"
                                              << "" << true;
        QTest::newRow("connection hides spa") << "Conexão"
                                              << "spa"
                                              << "x"
                                              << "" << false;
        QTest::newRow("tunnel keeps forward") << "Túnel"
                                              << "forward"
                                              << "x"
                                              << "" << true;
        QTest::newRow("tunnel keeps tunnel") << "Túnel"
                                             << "tunnel"
                                             << "x"
                                             << "" << true;
        QTest::newRow("gateway keeps firewall") << "Gateway"
                                                << "firewall"
                                                << "x"
                                                << "" << true;
        // Under "Gateway", an entry whose scope is "gateway" is kept even when its message carries
        // an embedded "[spa]" tag. A plain "spa" scope is hidden.
        QTest::newRow("gateway keeps embedded events") << "Gateway"
                                                       << "gateway"
                                                       << "[spa] ok"
                                                       << "" << true;
        QTest::newRow("gateway hides spa") << "Gateway"
                                           << "spa"
                                           << "x"
                                           << "" << false;
        QTest::newRow("errors: falha") << "Erros"
                                       << "vpn"
                                       << "falha ao conectar: x"
                                       << "" << true;
        QTest::newRow("errors: negado") << "Erros"
                                        << "spa"
                                        << "negado ✗"
                                        << "" << true;
        // The error filter must fold case: "Falhou" and the all-capitals "PACOTE INVÁLIDO", with
        // its accented capital, both count as errors.
        QTest::newRow("errors: capital stem") << "Erros"
                                              << "spa"
                                              << "Falhou"
                                              << "" << true;
        QTest::newRow("errors: accented capitals") << "Erros"
                                                   << "spa"
                                                   << "PACOTE INVÁLIDO"
                                                   << "" << true;
        QTest::newRow("errors hide success") << "Erros"
                                             << "spa"
                                             << "autorizado ✓"
                                             << "" << false;
        // Only Portuguese failure words count, so an English "failed" is not treated as an error.
        QTest::newRow("errors ignore English") << "Erros"
                                               << "vpn"
                                               << "connection failed"
                                               << "" << false;
        // The search also looks at the scope, and case is ignored: "SPA" finds an entry whose
        // message lacks it but whose scope is "spa".
        QTest::newRow("search finds scope") << "Tudo"
                                            << "spa"
                                            << "autorizado ✓"
                                            << "SPA" << true;
        QTest::newRow("search ignores case") << "Tudo"
                                             << "vpn"
                                             << "Conectado"
                                             << "conectADO" << true;
        QTest::newRow("search misses") << "Tudo"
                                       << "vpn"
                                       << "Conectado"
                                       << "xyz" << false;
        // A search of only blanks behaves like no search at all.
        QTest::newRow("blank search is none") << "Tudo"
                                              << "vpn"
                                              << "Conectado"
                                              << "   " << true;
        // The search only narrows what the filter already lets through. The message matches
        // "alvo", but "Conexão" hides the spa scope.
        QTest::newRow("search within filter") << "Conexão"
                                              << "spa"
                                              << "alvo"
                                              << "alvo" << false;
    }
    void matches_filters_and_search() {
        QFETCH(QString, filter);
        QFETCH(QString, scope);
        QFETCH(QString, message);
        QFETCH(QString, search);
        QFETCH(bool, shown);
        // The entry is built directly with time 0, so matches() is checked without the store or
        // the page.
        const LogEntry entry{0.0, scope.toStdString(), message.toStdString()};
        QCOMPARE(tavro::app::matches(entry, filter.toStdString(), search), shown);
    }

    void format_entry_uses_local_clock_time() {
        const QDateTime at(QDate(2025, 3, 14), QTime(14, 3, 7));
        // 14:03:07.9 local time must still print as 14:03:07, which shows the fraction is dropped
        // rather than rounded. The line is the time, two spaces, the bracketed scope, two spaces,
        // then the message.
        const LogEntry entry{static_cast<double>(at.toSecsSinceEpoch()) + 0.9, "spa", "autorizado ✓"};
        QCOMPARE(tavro::app::format_entry(entry), QStringLiteral("14:03:07  [spa]  autorizado ✓"));
    }

    // render(false) redraws only when the store changed since the last draw. Overwriting the view
    // with "marker" and rendering again must leave it untouched. After an add, the next
    // render(false) must redraw.
    void redraws_only_when_the_store_changed() {
        fill(3);
        page()->render(false);
        QVERIFY(view()->toPlainText().contains(QStringLiteral("evento 2")));
        view()->setPlainText(QStringLiteral("marker"));
        page()->render(false);
        QCOMPARE(view()->toPlainText(), QStringLiteral("marker"));
        app_->logs().add("vpn", "novo");
        page()->render(false);
        QVERIFY(view()->toPlainText().endsWith(QStringLiteral("[vpn]  novo")));
    }

    void search_and_filter_redraw_at_once() {
        fill(9);
        page()->render(true);
        // Setting the search text alone must redraw, with no render call. Among entries 0 to 8,
        // "evento 4" matches only entry 4.
        page()->findChild<QLineEdit*>(QStringLiteral("search"))->setText(QStringLiteral("evento 4"));
        QCOMPARE(page()->visible().size(), std::size_t{1});
        QVERIFY(view()->toPlainText().endsWith(QStringLiteral("evento 4 autorizado ✓")));
    }

    void clearing_shows_no_entries_and_exports_one_line_break() {
        fill(5);
        // After clear_logs the view shows the empty placeholder. export_to returns no message on
        // success, and with nothing visible the file holds a single line break.
        page()->clear_logs();
        QCOMPARE(view()->toPlainText(), QStringLiteral("Nenhum registro."));
        const QString path = QString::fromStdString((home_->path() / "empty.log").string());
        QVERIFY(!page()->export_to(path).has_value());
        QCOMPARE(read_bytes(path), std::string("\n"));
        QVERIFY(app_->toast_label()->text().contains(QStringLiteral("Registros exportados.")));
    }

    void export_writes_the_visible_lines() {
        fill(4);
        // The search "spa" limits the export to what the page shows. Every exported line, the last
        // included, ends in a line break, so counting them counts the lines.
        page()->findChild<QLineEdit*>(QStringLiteral("search"))->setText(QStringLiteral("spa"));
        const QString path = QString::fromStdString((home_->path() / "spa.log").string());
        QVERIFY(!page()->export_to(path).has_value());
        const std::string text = read_bytes(path);
        QCOMPARE(std::count(text.begin(), text.end(), '\n'), std::ptrdiff_t{2});  // entries 0 and 3
        QVERIFY(text.find("[spa]  evento 3 autorizado ✓\n") != std::string::npos);
    }

    void export_failure_is_reported() {
        fill(1);
        // A regular file named "file" makes "file/x.log" an impossible path, so export_to must
        // return a message instead of writing.
        std::ofstream(home_->path() / "file").put('x');
        const QString path = QString::fromStdString((home_->path() / "file" / "x.log").string());
        const auto failure = page()->export_to(path);
        QVERIFY(failure.has_value());
        QVERIFY(failure->startsWith(QStringLiteral("Não foi possível gravar o arquivo")));
    }

    // Speed goals: a forced render and a search keystroke with a full store.
    void bench_forced_render() {
        // The benchmarks skip unless TAVRO_APP_BENCH is set. fill(5000) matches the store's
        // default bound.
        if (qEnvironmentVariableIsEmpty("TAVRO_APP_BENCH")) QSKIP("set TAVRO_APP_BENCH to run");
        fill(5000);
        // render(true) forces a full redraw on every iteration, whereas render(false) would skip
        // every iteration after the first because the store does not change.
        QBENCHMARK {
            page()->render(true);
        }
    }
    void bench_search_keystroke() {
        if (qEnvironmentVariableIsEmpty("TAVRO_APP_BENCH")) QSKIP("set TAVRO_APP_BENCH to run");
        fill(5000);
        auto* search = page()->findChild<QLineEdit*>(QStringLiteral("search"));
        // flip alternates between two search texts, so each iteration sets text that differs from
        // the previous one, as a real keystroke would.
        bool flip = false;
        QBENCHMARK {
            search->setText(flip ? QStringLiteral("evento 1") : QStringLiteral("evento 12"));
            flip = !flip;
        }
    }
};

// QTEST_MAIN creates a full application object because these tests build widgets.
QTEST_MAIN(LogsPageTest)
#include "logs_page_test.moc"
