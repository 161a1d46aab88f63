// Settings page: values outside the menus survive unrelated changes, the
// timeout's shortest form, the language switch rebuilding the window, and
// the logon start switch where the system has none.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <functional>
#include <memory>

#include "app/pages/page_settings.h"
#include "app/pages/segmented.h"
#include "app/widgets/page_header.h"
#include "shell_support.h"
#include "storage/autostart.h"
#include "storage/i18n.h"
#include "storage/settings.h"
#include "tavro_app.h"

using tavro::app::SegmentedChoice;
using tavro::app::SettingsPage;
using tavro::app::TavroApp;
namespace storage = tavro::storage;

class SettingsPageTest : public QObject {
    Q_OBJECT
private:
    // Only the home is shared. Each test builds its own TavroApp, so the app reads whatever
    // settings were written before it.
    std::unique_ptr<tavro::app::testing::TempHome> home_;

    static SettingsPage* page(TavroApp& app) {
        return qobject_cast<SettingsPage*>(app.page(QStringLiteral("settings")));
    }
    template <class T>
    static T* part(TavroApp& app, const char* name) {
        return page(app)->findChild<T*>(QString::fromUtf8(name));
    }
    // Loads the settings file, applies the change and saves it back, bypassing the app. An app
    // built earlier keeps its in-memory copy.
    static void write_settings(const std::function<void(storage::AppSettings&)>& change) {
        storage::AppSettings settings = storage::load_settings();
        change(settings);
        storage::save_settings(settings);
    }

private Q_SLOTS:
    void init() { home_ = std::make_unique<tavro::app::testing::TempHome>(); }
    // The language is reset to Portuguese after each test, so a switch to English in one test does
    // not carry into the next.
    void cleanup() {
        home_.reset();
        tavro::i18n::set_language("pt");
    }

    // 45 s and 1.5 s are set in the file before the app starts. The menus must still show them,
    // and a later unrelated change must not replace them.
    void values_outside_the_menus_survive_an_unrelated_change() {
        write_settings([](storage::AppSettings& s) {
            s.health_interval = 45;
            s.knock_timeout = 1.5;
            s.notifications = true;
        });
        TavroApp app;
        app.show(QStringLiteral("settings"));
        QCOMPARE(part<QComboBox>(app, "health_interval")->currentText(), QStringLiteral("45 s"));
        QCOMPARE(part<QComboBox>(app, "knock_timeout")->currentText(), QStringLiteral("1.5 s"));

        // The notifications checkbox is found by the object name "Notificações". Clicking it saves
        // notifications off while keeping the other two values, both in the file and in
        // app.settings().
        part<QCheckBox>(app, "Notificações")->click();
        const storage::AppSettings saved = storage::load_settings();
        QVERIFY(!saved.notifications);
        QCOMPARE(saved.health_interval, 45);
        QCOMPARE(saved.knock_timeout, 1.5);
        QCOMPARE(app.settings().health_interval, 45);
    }

    void showing_the_page_writes_nothing() {
        TavroApp app;
        const storage::AppSettings before = app.settings();
        // The file now differs from the app's memory. Showing the page must display the in-memory
        // "2 s" timeout, leave the file's 5 attempts in place and leave the app's settings
        // unchanged.
        write_settings([](storage::AppSettings& s) { s.knock_attempts = 5; });  // file differs from memory
        app.show(QStringLiteral("settings"));
        QCOMPARE(part<QComboBox>(app, "knock_timeout")->currentText(), QStringLiteral("2 s"));
        QCOMPARE(storage::load_settings().knock_attempts, 5);
        QCOMPARE(app.settings(), before);
    }

    void a_menu_choice_is_saved() {
        TavroApp app;
        app.show(QStringLiteral("settings"));
        // Changing a menu's current text saves at once, with no separate save step.
        part<QComboBox>(app, "knock_attempts")->setCurrentText(QStringLiteral("5"));
        part<QComboBox>(app, "health_interval")->setCurrentText(QStringLiteral("120 s"));
        const storage::AppSettings saved = storage::load_settings();
        QCOMPARE(saved.knock_attempts, 5);
        QCOMPARE(saved.health_interval, 120);
    }

    void choosing_english_rebuilds_and_shows_settings_again() {
        TavroApp app;
        app.show(QStringLiteral("settings"));
        QPointer<SettingsPage> before = page(app);
        // Choosing English destroys the old page; QTRY waits for that. A rebuilt settings page is
        // shown with an English title, a toast, the saved language and the switch set to "en".
        part<SegmentedChoice>(app, "language")->button(QStringLiteral("en"))->click();
        QTRY_VERIFY(before.isNull());
        QCOMPARE(app.current_page(), QStringLiteral("settings"));
        QCOMPARE(page(app)->findChild<tavro::app::PageHeader*>()->title_label()->text(),
                 QStringLiteral("Settings"));
        QVERIFY(app.toast_label()->text().contains(QStringLiteral("Language changed.")));
        QCOMPARE(storage::load_settings().language, std::string("en"));
        QCOMPARE(part<SegmentedChoice>(app, "language")->value(), QStringLiteral("en"));
    }

    void choosing_the_language_in_use_rebuilds_nothing() {
        TavroApp app;
        app.show(QStringLiteral("settings"));
        QPointer<SettingsPage> before = page(app);
        // Choosing the language already in use must keep the same page object, checked after a 50
        // ms wait.
        part<SegmentedChoice>(app, "language")->button(QStringLiteral("pt"))->click();
        QTest::qWait(50);
        QVERIFY(!before.isNull());
        QCOMPARE(page(app), before.data());
    }

    void autostart_switch_off_and_disabled_without_support() {
        // Runs only where logon start is unsupported. The switch must then be off and disabled,
        // with no error shown.
        if (storage::autostart_supported()) QSKIP("this system supports logon start");
        TavroApp app;
        app.show(QStringLiteral("settings"));
        auto* autostart = part<QCheckBox>(app, "autostart");
        QVERIFY(!autostart->isEnabled());
        QVERIFY(!autostart->isChecked());
        QVERIFY(part<QLabel>(app, "error")->text().isEmpty());
    }
};

QTEST_MAIN(SettingsPageTest)
#include "settings_page_test.moc"
