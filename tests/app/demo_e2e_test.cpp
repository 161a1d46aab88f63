// The demonstration end to end in one process: gateway, protected service and
// the application; connect, reach the service through the local port, revoke
// the client on the gateway and see the tunnel cut and the state move to
// RECONNECTING at the next health check.
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QtTest>
#include <nlohmann/json.hpp>

#include "demo/demo_stack.h"
#include "demo/http_fetch.h"
#include "demo_support.h"
#include "dialog_support.h"
#include "log_store.h"
#include "pages/page_gateway.h"
#include "shell_support.h"
#include "tavro_app.h"
#include "tray/tray.h"

using tavro::app::DemoPorts;
using tavro::app::DemoStack;
using tavro::app::ShellOptions;
using tavro::app::TavroApp;
using tavro::app::testing::aim_demo_profile;
using State = tavro::client::State;

namespace {

// Upper bounds for the QTRY waits: connecting includes knocking and the tunnel set-up; the health
// wait covers the check that follows the revoke.
constexpr int CONNECT_WAIT_MS = 20000;
constexpr int HEALTH_WAIT_MS = 15000;

// Linear scan of all log entries for a matching scope that contains the fragment.
bool logged(TavroApp& app, const std::string& scope, const std::string& fragment) {
    for (const auto& entry : app.logs().entries()) {
        if (entry.scope == scope && entry.message.find(fragment) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

class DemoEndToEndTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void connect_reach_the_service_then_revoke() {
        tavro::app::testing::TempHome home;
        // Ports 0 let the system choose; aim_demo_profile then copies the real ones into the saved
        // profile.
        DemoStack stack(DemoPorts{0, 0, 0});
        TavroApp app(&stack.gateway(), false, "client", ShellOptions{true});
        stack.events().attach(app);
        // With any_free, the forward's local port is 0, so the real port is known only from the
        // snapshot after connecting.
        aim_demo_profile(app, stack, tavro::app::testing::LocalPort::any_free);
        app.select_profile("local");
        // Shorter health checks and a single short knock, so the revoke is noticed within
        // HEALTH_WAIT_MS.
        app.update_settings([](tavro::storage::AppSettings& s) {
            s.health_interval = 1;
            s.knock_timeout = 0.5;
            s.knock_attempts = 1;
        });

        app.show(QStringLiteral("home"));
        auto* connect_button =
            app.page(QStringLiteral("home"))->findChild<QPushButton*>(QStringLiteral("connect"));
        QVERIFY(connect_button != nullptr);
        connect_button->click();
        QTRY_COMPARE_WITH_TIMEOUT(app.manager().state(), State::CONNECTED, CONNECT_WAIT_MS);
        QTRY_COMPARE(app.tray().state(), State::CONNECTED);
        const auto endpoints = app.manager().snapshot().endpoints;
        // The demo profile has one forward, so there is exactly one endpoint.
        QCOMPARE(endpoints.size(), std::size_t{1});

        const auto answer =
            tavro::app::http_get("127.0.0.1", static_cast<std::uint16_t>(endpoints[0].local_port), "/x?y=1");
        QVERIFY(answer.has_value());
        QCOMPARE(answer->status, 200);
        const auto body = nlohmann::json::parse(answer->body);
        // The body echoes the service name and the path with its query, showing that the request
        // reached the protected service through the tunnel intact.
        QCOMPARE(body["service"].get<std::string>(), std::string("protected-internal-db"));
        QCOMPARE(body["path"].get<std::string>(), std::string("/x?y=1"));
        QTRY_VERIFY(logged(app, "gateway", "[spa] autoriza"));
        QVERIFY(!logged(app, "gateway", "[gateway]"));  // the start report came before the app

        // "Revogar" on the local gateway page, confirmed.
        app.show(QStringLiteral("gateway"));
        auto* gateway_page = qobject_cast<tavro::app::GatewayPage*>(app.page(QStringLiteral("gateway")));
        QVERIFY(gateway_page != nullptr);
        // Armed before revoke() opens its confirmation, so "ok" is clicked inside the dialog's own
        // event loop.
        const tavro::app::testing::DialogDriver confirm(
            [](QDialog* dialog) { tavro::app::testing::dialog_part<QPushButton>(dialog, "ok")->click(); });
        gateway_page->revoke(stack.client_pub());
        QVERIFY(confirm.acted());
        // On the gateway the revoke takes effect at once; the client sees it only at its next
        // health check.
        QVERIFY(stack.gateway().authorized()->empty());
        QCOMPARE(stack.gateway().active_sessions(), std::size_t{0});
        QTRY_COMPARE_WITH_TIMEOUT(app.manager().state(), State::RECONNECTING, HEALTH_WAIT_MS);
        QTRY_COMPARE(app.tray().state(), State::RECONNECTING);
        // A 2-second fetch through the same local port now fails, because the tunnel is cut.
        QVERIFY(
            !tavro::app::http_get("127.0.0.1", static_cast<std::uint16_t>(endpoints[0].local_port), "/", 2.0)
                 .has_value());
        // Quitting brings the manager back to DISCONNECTED.
        app.quit();
        QVERIFY(app.manager().state() == State::DISCONNECTED);
    }
};

QTEST_MAIN(DemoEndToEndTest)
#include "demo_e2e_test.moc"
