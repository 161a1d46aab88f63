// Pictures of every page, light and dark, Portuguese and English, with the
// demonstration connected, plus the tray icon. Runs only when
// TAVRO_SCREENSHOTS_DIR names the output folder (scripts/screenshots does
// that on a virtual screen); otherwise it skips.
#include <QDir>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QtTest>

#include "app_pages.h"
#include "demo/demo_stack.h"
#include "demo_support.h"
#include "shell_support.h"
#include "tavro_app.h"
#include "tray/shield_image.h"
#include "tray/tray.h"

using tavro::app::DemoPorts;
using tavro::app::DemoStack;
using tavro::app::TavroApp;
using tavro::app::testing::aim_demo_profile;
using State = tavro::client::State;

namespace {

// CONNECT_WAIT_MS bounds the wait for the demonstration connection. SETTLE_MS is the pause after
// each page switch before the window is grabbed.
constexpr int CONNECT_WAIT_MS = 20000;
constexpr int SETTLE_MS = 250;

}  // namespace

class ScreenshotTour : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void every_page_in_both_themes_and_languages() {
        const QString out = qEnvironmentVariable("TAVRO_SCREENSHOTS_DIR");
        if (out.isEmpty()) QSKIP("set TAVRO_SCREENSHOTS_DIR to take the pictures (scripts/screenshots)");
        QVERIFY(QDir().mkpath(out));
        tavro::app::testing::TempHome home;
        DemoStack stack(DemoPorts{0, 0, 0});
        TavroApp app(&stack.gateway());
        // The demo stack's events are attached to the app here and detached at the end, after the
        // disconnect.
        stack.events().attach(app);
        app.select_profile("local");
        aim_demo_profile(app, stack);
        app.present_window();
        app.window()->resize(1080, 720);
        app.connect_current();
        // The pictures are taken only after the state reaches CONNECTED, so every page shows the
        // demonstration as connected.
        QTRY_COMPARE_WITH_TIMEOUT(app.manager().state(), State::CONNECTED, CONNECT_WAIT_MS);

        // Two themes times two languages gives four passes. Each pass saves one PNG per page that
        // exists, named key-theme-language.png.
        for (const char* theme : {"light", "dark"}) {
            for (const char* language : {"pt", "en"}) {
                app.update_settings([&](tavro::storage::AppSettings& s) {
                    s.theme = theme;
                    s.language = language;
                });
                // Changing the settings does not restyle the window by itself. The theme and
                // language are applied explicitly before the pages are grabbed.
                app.apply_theme();
                app.apply_language();
                for (const auto& entry : tavro::app::NAV) {
                    const QString key = QString::fromLatin1(entry.key);
                    // NAV entries with no built page are skipped rather than failing.
                    if (!app.page(key)) continue;
                    app.show(key);
                    // The toast is hidden so that no notification appears in the picture.
                    app.toast_label()->hide();
                    QTest::qWait(SETTLE_MS);
                    const QString name = QStringLiteral("%1-%2-%3.png")
                                             .arg(key, QLatin1String(theme), QLatin1String(language));
                    QVERIFY(app.window()->grab().save(QDir(out).filePath(name)));
                }
            }
        }
        // The tray icon is drawn at 64 pixels in the connected state's color and saved separately
        // from the window pictures.
        const QImage tray = tavro::app::shield_image(tavro::app::tray_color(State::CONNECTED), 64);
        QVERIFY(tray.save(QDir(out).filePath(QStringLiteral("tray-connected.png"))));
        app.disconnect_current();
        stack.events().detach();
    }
};

QTEST_MAIN(ScreenshotTour)
#include "screenshot_tour_test.moc"
