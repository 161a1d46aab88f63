// Shared widgets: the status disc's geometry and colours in both modes, and the
// dialogs' keyboard behaviour, focus and password rules, driven like a user.
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <optional>

#include "app/widgets/dialogs.h"
#include "app/widgets/metric.h"
#include "app/widgets/palette.h"
#include "app/widgets/status_dot.h"
#include "app/widgets/styles.h"
#include "app/widgets/theme.h"
#include "dialog_support.h"

using namespace tavro::app;
using tavro::app::testing::dialog_part;
using tavro::app::testing::DialogDriver;
using tavro::client::State;

// Registers client::State with Qt's metatype system, so QTest can hold it in a data column and
// QFETCH can read it back in dot_colours.
Q_DECLARE_METATYPE(State)

namespace {

// Changes only the application palette's Window colour, to PAGE's dark or light colour; the dot
// and label tests rely on widgets reading the mode from that colour, and cleanup() calls this with
// false after every test.
void use_dark_palette(bool dark) {
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, PAGE.color(dark));
    QApplication::setPalette(palette);
}

// Types into the given entries, presses Return in the focused one and reports
// what the dialog shows afterwards; a dialog still open is then cancelled.
struct EntryScript {
    // Typed into the entry named by first_name after that entry is cleared.
    QString first;
    // Typed into "password_repeat" only when set and only when the dialog has that entry; nullopt
    // leaves any repeat field empty.
    std::optional<QString> second;
    // Text of the "error" label, read only when the dialog is still open after Return; it stays
    // empty when Return closed the dialog.
    QString error_seen;
    // Whether the first entry already had focus when the dialog appeared, before anything was
    // typed.
    bool first_had_focus = false;
};

// The driver is built before open() runs, so its callback is in place for the dialog that open()
// shows; callers store whatever the dialog function returns inside open.
void run_entry_script(EntryScript& script, const char* first_name, const std::function<void()>& open) {
    const DialogDriver driver([&script, first_name](QDialog* dialog) {
        auto* first = dialog_part<QLineEdit>(dialog, first_name);
        // Read before any key is sent, so it reflects only the focus the dialog chose when it
        // opened.
        script.first_had_focus = dialog->focusWidget() == first;
        // Clearing removes prefilled text: text_is_trimmed passes "x" as ask_text's initial value,
        // which would otherwise stay in front of the typed text.
        first->clear();
        QTest::keyClicks(first, script.first);
        // Single-entry dialogs have no repeat field, so the null check skips the second text
        // there.
        if (auto* second = dialog_part<QLineEdit>(dialog, "password_repeat"); second && script.second) {
            QTest::keyClicks(second, *script.second);
        }
        // Return always goes to the first entry, even when a repeat field exists, so submitting
        // from the first field must check both.
        QTest::keyClick(first, Qt::Key_Return);
        // A hidden dialog means Return was accepted, so there is no error to read and nothing to
        // cancel.
        if (!dialog->isVisible()) return;
        if (auto* error = dialog_part<QLabel>(dialog, "error")) script.error_seen = error->text();
        // Cancelling closes a dialog that refused the input, so open() finishes; the password rows
        // with returned false expect nullopt from this path.
        dialog_part<QPushButton>(dialog, "cancel")->click();
    });
    open();
}

}  // namespace

class WidgetsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // parent_ serves as the parent window for every dialog these tests open.
    void initTestCase() { parent_.resize(800, 600); }
    // Runs after each test function, so a dark palette set by one row or test never reaches the
    // next.
    void cleanup() { use_dark_palette(false); }

    // The rows scale with size: disc edges at 0.22 and 0.78 of it (26.4/120, 8.8/40), body at 0.34
    // to 0.66 across and 0.468 to 0.644 down; the arc width is 4 at 120 but 3 at 40, not a third.
    void dot_geometry_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<QRectF>("disc");
        QTest::addColumn<QRectF>("body");
        QTest::addColumn<int>("arc_width");
        QTest::newRow("default") << 120 << QRectF(QPointF(26.4, 26.4), QPointF(93.6, 93.6))
                                 << QRectF(QPointF(40.8, 56.16), QPointF(79.2, 77.28)) << 4;
        QTest::newRow("small keeps arc of 3") << 40 << QRectF(QPointF(8.8, 8.8), QPointF(31.2, 31.2))
                                              << QRectF(QPointF(13.6, 18.72), QPointF(26.4, 25.76)) << 3;
    }
    void dot_geometry() {
        QFETCH(int, size);
        QFETCH(QRectF, disc);
        QFETCH(QRectF, body);
        QFETCH(int, arc_width);
        const StatusDotGeometry g = status_dot_geometry(size);
        QCOMPARE(g.disc, disc);
        QCOMPARE(g.body, body);
        QCOMPARE(g.shackle_width, arc_width);
        // The ring is inset by a fixed 6 at every size: 6 to 114 for 120, 6 to 34 for 40.
        QCOMPARE(g.ring, QRectF(QPointF(6, 6), QPointF(size - 6, size - 6)));
    }

    // The mode is taken at set_state, so a switch shows at the next update.
    void dot_colours_data() {
        QTest::addColumn<State>("state");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("disc");
        QTest::addColumn<QString>("background");
        // CONNECTING and RECONNECTING expect the same disc colour, each checked in a different
        // mode; the expected background in each row follows the dark column.
        QTest::newRow("disconnected light") << State::DISCONNECTED << false << "#9aa5b1"
                                            << "#ffffff";
        QTest::newRow("disconnected dark") << State::DISCONNECTED << true << "#6b7785"
                                           << "#232a31";
        QTest::newRow("connecting") << State::CONNECTING << false << "#d49a1c"
                                    << "#ffffff";
        QTest::newRow("reconnecting") << State::RECONNECTING << true << "#d49a1c"
                                      << "#232a31";
        QTest::newRow("connected") << State::CONNECTED << false << "#2fa36b"
                                   << "#ffffff";
        QTest::newRow("error") << State::ERROR << true << "#d9534f"
                               << "#232a31";
    }
    void dot_colours() {
        QFETCH(State, state);
        QFETCH(bool, dark);
        QFETCH(QString, disc);
        QFETCH(QString, background);
        // Size 120 matches the "default" geometry row, which the pixel positions below rely on.
        StatusDot dot(nullptr, 120);
        // The first call paints in the old palette; after the switch the same state is set again,
        // and that repeat call must still pick up the new mode.
        dot.set_state(state);
        use_dark_palette(dark);
        dot.set_state(state);
        // (2,2) lies outside the ring that starts at 6; (60,32) lies within the disc 26.4 to 93.6
        // but above the body's top at 56.16; (60,66) lies inside the body 40.8 to 79.2 by 56.16 to
        // 77.28.
        const QImage image = dot.grab().toImage();
        QCOMPARE(image.pixelColor(2, 2).name(), background);
        QCOMPARE(image.pixelColor(60, 32).name(), disc);  // inside the disc, above the padlock
        QCOMPARE(image.pixelColor(60, 66).name(), QStringLiteral("#ffffff"));  // padlock body
    }

    // A palette switch restyles what was coloured before it.
    void labels_follow_the_palette() {
        QLabel label;
        style_label(&label, 0, false, MUTED);
        QVERIFY(label.styleSheet().contains(QLatin1String(MUTED.light)));
        // Nothing restyles the label between the switch and the check, so the palette change alone
        // must update its stylesheet.
        use_dark_palette(true);
        QVERIFY(label.styleSheet().contains(QLatin1String(MUTED.dark)));
        // A colour given after the switch is applied in the dark variant straight away.
        style_label(&label, 0, false, RED);
        QVERIFY(label.styleSheet().contains(QLatin1String(RED.dark)));
    }

    // The sub text is a single space rather than empty before and after set(), and the value
    // starts as "—" until set() is called.
    void metric_keeps_height_with_blank_sub() {
        Metric metric(nullptr, QStringLiteral("Enviado"));
        QCOMPARE(metric.value(), QStringLiteral("—"));
        QCOMPARE(metric.sub(), QStringLiteral(" "));
        metric.set(QStringLiteral("1.0 KB"));
        QCOMPARE(metric.sub(), QStringLiteral(" "));
    }

    // With twice false any text is returned unchanged, even empty or with spaces; with twice true,
    // 8 characters is the minimum, the texts must match, and length is checked first, since
    // "1234567" against "x" reports length.
    void password_rules_data() {
        QTest::addColumn<bool>("twice");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("returned");
        QTest::newRow("single empty") << false << ""
                                      << ""
                                      << "" << true;
        QTest::newRow("single short, kept as typed") << false << " ab "
                                                     << ""
                                                     << "" << true;
        QTest::newRow("seven characters") << true << "1234567"
                                          << "1234567"
                                          << "Use ao menos 8 caracteres." << false;
        QTest::newRow("eight characters") << true << "12345678"
                                          << "12345678"
                                          << "" << true;
        QTest::newRow("mismatch") << true << "12345678"
                                  << "12345679"
                                  << "As senhas não conferem." << false;
        QTest::newRow("length before match") << true << "1234567"
                                             << "x"
                                             << "Use ao menos 8 caracteres." << false;
    }
    void password_rules() {
        QFETCH(bool, twice);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, error);
        QFETCH(bool, returned);
        // The second text is typed only into dialogs that have a repeat field, so single-entry
        // rows ignore it.
        EntryScript script{first, second, {}, false};
        std::optional<QString> result;
        run_entry_script(script, "password", [&] {
            result = ask_password(&parent_, QStringLiteral("Senha"), QStringLiteral("m"), twice);
        });
        QVERIFY(script.first_had_focus);
        QCOMPARE(script.error_seen, error);
        QCOMPARE(result.has_value(), returned);
        // The result must be exactly the typed text, so " ab " keeps its spaces, unlike ask_text.
        if (returned) QCOMPARE(*result, first);
    }

    void text_is_trimmed_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        QTest::newRow("surrounding blanks") << "  nome  "
                                            << "nome";
        // Blanks only trim to an empty string, which still counts as an answer and not as nullopt.
        QTest::newRow("blanks only") << "   "
                                     << "";
    }
    void text_is_trimmed() {
        QFETCH(QString, typed);
        QFETCH(QString, result);
        EntryScript script{typed, std::nullopt, {}, false};
        std::optional<QString> answer;
        run_entry_script(script, "text", [&] {
            answer = ask_text(&parent_, QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("x"));
        });
        QVERIFY(script.first_had_focus);
        // Comparing optionals makes a cancelled dialog fail even the row that expects "".
        QCOMPARE(answer, std::optional<QString>(result));
    }

    void text_prefilled_and_closed_window() {
        QString seen;
        const DialogDriver driver([&seen](QDialog* dialog) {
            seen = dialog_part<QLineEdit>(dialog, "text")->text();
            // Closing the window, rather than pressing cancel, must also give nullopt while the
            // initial text stays shown.
            dialog->close();
        });
        QCOMPARE(ask_text(&parent_, QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("inicial")),
                 std::nullopt);
        QCOMPARE(seen, QStringLiteral("inicial"));
    }

    // Return never confirms a possibly dangerous action; only the button does.
    void confirm_needs_the_button_data() {
        // press names the button to click; an empty name means the window is closed instead.
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("result");
        QTest::newRow("ok") << "ok" << true;
        QTest::newRow("cancel") << "cancel" << false;
        QTest::newRow("window closed") << "" << false;
    }
    void confirm_needs_the_button() {
        QFETCH(QString, press);
        QFETCH(bool, result);
        bool open_after_return = false;
        QString ok_style;
        // press is copied into the callback while the flags are captured by reference and read
        // after confirm returns.
        const DialogDriver driver([&, press](QDialog* dialog) {
            // Return is sent first in every row, and the dialog must still be open afterwards.
            QTest::keyClick(dialog, Qt::Key_Return);
            open_after_return = dialog->isVisible();
            // With the last argument of confirm set to true, the ok button is expected to carry
            // the "danger" style.
            ok_style = dialog_part<QPushButton>(dialog, "ok")->property("tavro_style").toString();
            if (press.isEmpty()) {
                dialog->close();
            } else {
                // dialog_part takes a C string name, hence the Latin-1 conversion of the row's
                // QString.
                dialog_part<QPushButton>(dialog, press.toLatin1().constData())->click();
            }
        });
        QCOMPARE(confirm(&parent_, QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("Revogar"), true),
                 result);
        QVERIFY(open_after_return);
        QCOMPARE(ok_style, QStringLiteral("danger"));
    }

    void info_translates_its_message() {
        QString shown;
        const DialogDriver driver([&shown](QDialog* dialog) {
            shown = dialog_part<QLabel>(dialog, "message")->text();
            // Unlike confirm, Return is expected to close the info dialog; the assertion below
            // checks that no modal widget is left.
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        info(&parent_, QStringLiteral("t"), QStringLiteral("perfil 3: nome obrigatório"));
        // The raw message "perfil 3: nome obrigatório" is expected to appear as "Nome
        // obrigatório".
        QCOMPARE(shown, QStringLiteral("Nome obrigatório"));
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    // A dialog whose parent window goes away while it runs reads as cancelled.
    void parent_destroyed_while_open() {
        // Allocated on the heap because the driver deletes it; parent_ cannot be used, since it
        // must outlive every test.
        auto* owner = new QWidget();
        owner->show();
        // The parent is deleted from inside the driver while the dialog is running, and owner is
        // not used again.
        const DialogDriver driver([owner](QDialog*) { delete owner; });
        QCOMPARE(ask_text(owner, QStringLiteral("t"), QStringLiteral("m")), std::nullopt);
    }

private:
    QWidget parent_;
};

// QTEST_MAIN creates the QApplication that the palette and dialog tests need.
QTEST_MAIN(WidgetsTest)
#include "widgets_test.moc"
