// The tray icon: shield colours, redraws, tooltip, menu labels, stop, and the
// behaviour without a tray host (the offscreen platform has none).
#include "tray/tray.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QtTest>

#include "tray/shield_image.h"

using tavro::app::shield_image;
using tavro::app::Tray;
using tavro::app::tray_color;
using tavro::app::TrayActions;
using State = tavro::client::State;

// Registers State so that it can be used as a QTest data column.
Q_DECLARE_METATYPE(State)

namespace {

// With SIZE 64, SHIELD_SAMPLE is (32, 51) and PADLOCK_SAMPLE is (32, 35), after integer division
// of 512/10 and 3520/100.
constexpr int SIZE = 64;
// Inside the shield, below the padlock body (which ends at 0.68 s).
const QPoint SHIELD_SAMPLE(SIZE / 2, SIZE * 8 / 10);
const QPoint PADLOCK_SAMPLE(SIZE / 2, SIZE * 55 / 100);

// Renders the icon at 64 px and reads the shield pixel, so the check covers the icon the tray
// actually holds.
QColor shield_colour_of(const QSystemTrayIcon* icon) {
    return icon->icon().pixmap(SIZE, SIZE).toImage().pixelColor(SHIELD_SAMPLE);
}

}  // namespace

class TrayTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // CONNECTING and RECONNECTING share one colour.
    void shield_has_the_state_colour_and_a_white_padlock_data() {
        QTest::addColumn<State>("state");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("disconnected") << State::DISCONNECTED << QColor(130, 140, 150);
        QTest::newRow("connecting") << State::CONNECTING << QColor(212, 154, 28);
        QTest::newRow("connected") << State::CONNECTED << QColor(47, 163, 107);
        QTest::newRow("reconnecting") << State::RECONNECTING << QColor(212, 154, 28);
        QTest::newRow("error") << State::ERROR << QColor(217, 83, 79);
    }
    // Besides the two sample pixels, the top-left and bottom-right corners must be fully
    // transparent.
    void shield_has_the_state_colour_and_a_white_padlock() {
        QFETCH(State, state);
        QFETCH(QColor, expected);
        const QImage image = shield_image(tray_color(state), SIZE);
        QCOMPARE(image.size(), QSize(SIZE, SIZE));
        QCOMPARE(image.pixelColor(SHIELD_SAMPLE), expected);
        QCOMPARE(image.pixelColor(PADLOCK_SAMPLE), QColor(Qt::white));
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(image.pixelColor(SIZE - 1, SIZE - 1).alpha(), 0);
    }

    // The offscreen platform has no tray host. set_state is ignored, the state stays DISCONNECTED,
    // and no QSystemTrayIcon is created.
    void without_a_tray_host_nothing_runs() {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        Tray tray(TrayActions{});
        QVERIFY(!tray.available());
        tray.set_state(State::CONNECTED, QStringLiteral("x"));
        QCOMPARE(tray.state(), State::DISCONNECTED);
        QVERIFY(tray.icon() == nullptr);
    }

    // A second set_state with the same state keeps the icon's cacheKey, so no redraw happens, yet
    // the tooltip is still replaced.
    void state_changes_redraw_only_on_a_new_state() {
        Tray tray(TrayActions{}, false);
        QVERIFY(tray.available());
        QCOMPARE(shield_colour_of(tray.icon()), QColor(130, 140, 150));
        QCOMPARE(tray.icon()->toolTip(), QStringLiteral("TavroVPN — Desconectado"));

        tray.set_state(State::CONNECTED, QStringLiteral("TavroVPN — Conectado (A)"));
        QCOMPARE(shield_colour_of(tray.icon()), QColor(47, 163, 107));
        const qint64 drawn = tray.icon()->icon().cacheKey();

        tray.set_state(State::CONNECTED, QStringLiteral("TavroVPN — Conectado (B)"));
        QCOMPARE(tray.icon()->icon().cacheKey(), drawn);
        QCOMPARE(tray.icon()->toolTip(), QStringLiteral("TavroVPN — Conectado (B)"));
    }

    // The input is 119 + 1 + 4 = 124 code points. Cutting to 120 code points, counted with toUcs4,
    // keeps the whole wide character as the last one.
    void tooltip_is_cut_to_120_characters() {
        Tray tray(TrayActions{}, false);
        // 119 letters then a character outside the BMP: cutting by UTF-16
        // units would split it.
        const QString long_tip =
            QString(119, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x9B\xA1") + QStringLiteral("tail");
        tray.set_state(State::CONNECTING, long_tip);
        const QString shown = tray.icon()->toolTip();
        QCOMPARE(shown.toUcs4().size(), 120);
        QVERIFY(shown.endsWith(QString::fromUtf8("\xF0\x9F\x9B\xA1")));
    }

    // The menu holds open, toggle, a separator and quit, with open as the default action. The
    // toggle text is fetched again on aboutToShow, and triggering it calls the toggle callback
    // once.
    void menu_reads_the_toggle_label_each_time_it_opens() {
        QString label = QStringLiteral("Conectar");
        int toggled = 0;
        TrayActions actions;
        actions.toggle = [&] { ++toggled; };
        actions.toggle_label = [&] { return label; };
        Tray tray(std::move(actions), false);
        const QList<QAction*> items = tray.menu()->actions();
        QCOMPARE(items.size(), 4);
        QVERIFY(items[2]->isSeparator());
        QCOMPARE(items[0]->text(), QStringLiteral("Abrir TavroVPN"));
        QCOMPARE(items[3]->text(), QStringLiteral("Sair"));
        QCOMPARE(tray.menu()->defaultAction(), items[0]);

        label = QStringLiteral("Desconectar");
        Q_EMIT tray.menu()->aboutToShow();
        QCOMPARE(items[1]->text(), QStringLiteral("Desconectar"));
        items[1]->trigger();
        QCOMPARE(toggled, 1);
    }

    // A notify before stop emits once. After stop, set_state and notify are ignored, a second stop
    // has no effect, and the state remains DISCONNECTED.
    void after_stop_nothing_happens() {
        Tray tray(TrayActions{}, false);
        QSignalSpy notified(&tray, &Tray::notified);
        tray.notify(QStringLiteral("Conectado"), QStringLiteral("Escritório — 1 serviço(s) liberado(s)"));
        QCOMPARE(notified.count(), 1);
        tray.stop();
        QVERIFY(!tray.available());
        tray.set_state(State::ERROR, QStringLiteral("x"));
        tray.notify(QStringLiteral("Falha ao conectar"), QStringLiteral("x"));
        tray.stop();
        QCOMPARE(notified.count(), 1);
        QCOMPARE(tray.state(), State::DISCONNECTED);
    }
};

// QTEST_MAIN builds a QApplication, which the pixmaps and QSystemTrayIcon need.
QTEST_MAIN(TrayTest)
#include "tray_test.moc"
