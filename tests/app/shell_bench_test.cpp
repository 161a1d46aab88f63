// Speed figures of the shell, printed, never asserted:
//   startup       process start (and main) to the first paint of the window
//   startup-demo  the same with the demonstration's gateway and service
//   tick          CPU share of the running application while connected to the
//                 demonstration with 5000 log entries, logs page shown
// Without arguments (as a suite) it measures "startup" once.
// scripts/bench-startup runs every mode in fresh processes.
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "demo/demo_stack.h"
#include "log_store.h"
#include "shell_support.h"
#include "tavro_app.h"

using tavro::app::DemoPorts;
using tavro::app::DemoStack;
using tavro::app::TavroApp;

namespace {

constexpr int PAINT_WAIT_MS = 10000;
constexpr int CONNECT_WAIT_MS = 20000;
constexpr int TICK_SAMPLE_MS = 10000;

// Milliseconds since the kernel started this process (10 ms resolution).
double process_age_ms() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    for (int i = 3; i < 22 && fields >> field; ++i) {
    }
    unsigned long long start_ticks = 0;
    fields >> start_ticks;
    double uptime = 0;
    std::ifstream("/proc/uptime") >> uptime;
    return (uptime - static_cast<double>(start_ticks) / static_cast<double>(sysconf(_SC_CLK_TCK))) * 1000.0;
}

double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs the event loop until `widget` has painted once (or the bound passes).
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* widget) { widget->installEventFilter(this); }
    bool wait() {
        QTimer::singleShot(PAINT_WAIT_MS, &loop_, &QEventLoop::quit);
        if (!painted_) loop_.exec();
        return painted_;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            QTimer::singleShot(0, &loop_, &QEventLoop::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QEventLoop loop_;
    bool painted_ = false;
};

// Runs the event loop (sleeping when idle) until `done` or `limit_ms` passed.
bool wait_until(const std::function<bool()>& done, int limit_ms) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(50);
    QTimer::singleShot(limit_ms, &loop, &QEventLoop::quit);
    if (!done()) loop.exec();
    return done();
}

void run_event_loop_for(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int measure_startup(bool demo, const QElapsedTimer& since_main) {
    std::unique_ptr<DemoStack> stack;
    if (demo) stack = std::make_unique<DemoStack>(DemoPorts{0, 0, 0});
    TavroApp app(stack ? &stack->gateway() : nullptr);
    FirstPaint paint(app.window());
    app.present_window();
    if (!paint.wait()) {
        std::printf("startup%s: the window never painted\n", demo ? "-demo" : "");
        return 1;
    }
    // CPU time shows the cost on an idle machine when the one measuring is busy.
    std::printf(
        "startup%s: first paint %.0f ms after process start, %lld ms after main, %.0f ms of CPU (target < "
        "400 "
        "ms)\n",
        demo ? "-demo" : "", process_age_ms(), static_cast<long long>(since_main.elapsed()),
        cpu_seconds() * 1000.0);
    return 0;
}

int measure_tick() {
    DemoStack stack(DemoPorts{0, 0, 0});
    TavroApp app(&stack.gateway());
    stack.events().attach(app);
    for (auto profile : app.profiles()) {
        if (profile["id"] != "local") continue;
        profile["spa_port"] = stack.gateway().spa_port();
        profile["tunnel_port"] = stack.gateway().tunnel_port();
        profile["forwards"][0]["local_port"] = 0;
        app.update_profile(profile);
    }
    app.select_profile("local");
    app.present_window();
    app.connect_current();
    if (!wait_until([&] { return app.manager().state() == tavro::client::State::CONNECTED; },
                    CONNECT_WAIT_MS)) {
        std::printf("tick: the demonstration did not connect\n");
        return 1;
    }
    for (int i = 0; i < 5000; ++i) app.logs().add("forward", "linha de registro " + std::to_string(i));
    for (const char* page : {"logs", "home"}) {
        app.show(QString::fromLatin1(page));
        const double cpu_before = cpu_seconds();
        run_event_loop_for(TICK_SAMPLE_MS);
        const double share = (cpu_seconds() - cpu_before) / (TICK_SAMPLE_MS / 1000.0) * 100.0;
        std::printf("tick: %s page shown, connected, 5000 log entries: %.2f %% of a core (target < 5 %%)\n",
                    page, share);
    }
    app.quit();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer since_main;
    since_main.start();
    const std::string mode = argc > 1 ? argv[1] : "startup";
    tavro::app::testing::TempHome home;  // before the application: settings in a fresh folder
    QApplication application(argc, argv);
    if (mode == "startup") return measure_startup(false, since_main);
    if (mode == "startup-demo") return measure_startup(true, since_main);
    if (mode == "tick") return measure_tick();
    std::printf("usage: %s [startup|startup-demo|tick]\n", argv[0]);
    return 2;
}
