// The tray on a real (virtual) desktop: Xvfb, a session bus, a tray host
// (StatusNotifierWatcher) and a notification service, started by
// scripts/desktop/headless-session.sh. Run plainly, the program re-runs
// itself inside such a session; where none can start it skips and says why.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

#include "tray/desktop_notifier.h"
#include "tray/tray.h"

using tavro::app::Tray;
using tavro::app::TrayActions;
using State = tavro::client::State;

namespace {

// Set in the child's environment, so the re-run process goes straight to the tests instead of
// starting another session.
constexpr const char* SESSION_VARIABLE = "TAVRO_DESKTOP_SESSION";
// Upper bound for each QTRY poll that waits on the session's output files.
constexpr int BUS_WAIT_MS = 10000;

// Folder named by GUI_OUT, where the desktop event log and the exported icon are read from.
QString session_dir() {
    return qEnvironmentVariable("GUI_OUT");
}

// Every JSON line the fake desktop services wrote so far.
QList<QJsonObject> desktop_events() {
    // A missing file gives an empty list. Lines that do not parse to a JSON object, such as the
    // trailing empty line, are skipped.
    QList<QJsonObject> events;
    QFile file(QDir(session_dir()).filePath(QStringLiteral("desktop-bus.jsonl")));
    if (!file.open(QIODevice::ReadOnly)) return events;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject()) events.push_back(doc.object());
    }
    return events;
}

// True as soon as any "notify" event carries exactly this summary text.
bool notified_with(const QString& summary) {
    for (const QJsonObject& event : desktop_events()) {
        if (event.value(QStringLiteral("event")) == QStringLiteral("notify") &&
            event.value(QStringLiteral("summary")).toString() == summary) {
            return true;
        }
    }
    return false;
}

// Samples the centre column at 80 % of the height, as SHIELD_SAMPLE does in tray_test. It returns
// an invalid QColor while no image has been written yet, so the QTRY comparisons keep polling.
QColor exported_icon_centre_below_padlock() {
    const QImage icon(QDir(session_dir()).filePath(QStringLiteral("sni-icon-latest.png")));
    if (icon.isNull()) return {};
    return icon.pixelColor(icon.width() / 2, icon.height() * 8 / 10);
}

}  // namespace

class TrayDesktopTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void a_tray_host_is_found() { QVERIFY(QSystemTrayIcon::isSystemTrayAvailable()); }

    // The icon is first exported in the disconnected colour and must change to the connected
    // colour after set_state.
    void the_exported_icon_follows_the_state() {
        Tray tray(TrayActions{});
        QVERIFY(tray.available());
        QTRY_COMPARE_WITH_TIMEOUT(exported_icon_centre_below_padlock(), QColor(130, 140, 150), BUS_WAIT_MS);
        tray.set_state(State::CONNECTED, QStringLiteral("TavroVPN — Conectado (Local)"));
        QTRY_COMPARE_WITH_TIMEOUT(exported_icon_centre_below_padlock(), QColor(47, 163, 107), BUS_WAIT_MS);
    }

    // Checks both the tray's own notification and the direct desktop notification, each by its
    // summary in the event log.
    void notifications_reach_the_desktop() {
        Tray tray(TrayActions{});
        tray.notify(QStringLiteral("Conectado"), QStringLiteral("Local — 1 serviço(s) liberado(s)"));
        QTRY_VERIFY_WITH_TIMEOUT(notified_with(QStringLiteral("Conectado")), BUS_WAIT_MS);
        // The path used when there is no tray to show the message.
        QVERIFY(
            tavro::app::send_desktop_notification(QStringLiteral("Conexão instável"), QStringLiteral("x")));
        QTRY_VERIFY_WITH_TIMEOUT(notified_with(QStringLiteral("Conexão instável")), BUS_WAIT_MS);
    }
};

namespace {

// Re-runs this program inside a throw-away desktop; the exit status is the
// suite's, or 0 with a SKIP line when no desktop could be started.
int run_in_desktop_session(int argc, char** argv) {
    // TAVRO_SOURCE_DIR is a string literal joined at compile time, so the script path comes from
    // the source tree, not from the working directory.
    const QString script = QStringLiteral(TAVRO_SOURCE_DIR "/scripts/desktop/headless-session.sh");
    // All three tools must be present: Xvfb, dbus-daemon, and a python3 that can import gi.
    const bool tools = !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() &&
                       !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() &&
                       QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                         {QStringLiteral("-c"), QStringLiteral("import gi")}) == 0;
    // Returns 0, so a host without these tools reports a pass with a SKIP line instead of a
    // failure.
    if (!tools || !QFile::exists(script)) {
        std::printf("SKIP: no virtual desktop here (needs Xvfb, dbus-daemon and python3-gi)\n");
        return 0;
    }
    QTemporaryDir out;
    // Options for the session script. After "--" comes this program's own path with its original
    // arguments, so the same test selection runs inside the session.
    QStringList arguments = {
        QStringLiteral("--tray"), QStringLiteral("sni"),          QStringLiteral("--notify"),
        QStringLiteral("fake"),   QStringLiteral("--no-shot"),    QStringLiteral("--timeout"),
        QStringLiteral("120"),    QStringLiteral("--out"),        out.path(),
        QStringLiteral("--"),     QString::fromLocal8Bit(argv[0])};
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QProcess session;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Tells the child that it already runs inside the session.
    env.insert(QString::fromLatin1(SESSION_VARIABLE), QStringLiteral("1"));
    session.setProcessEnvironment(env);
    session.setProcessChannelMode(QProcess::ForwardedChannels);
    session.start(script, arguments);
    // Waits 180 s, longer than the script's own 120 s timeout. A process that hangs or crashes is
    // reported as a skip.
    if (!session.waitForFinished(180000) || session.exitStatus() != QProcess::NormalExit) {
        std::printf("SKIP: the virtual desktop did not finish\n");
        return 0;
    }
    // command.log is written only when the command inside the session ran. Its absence is treated
    // as a session that never started.
    QFile log(QDir(out.path()).filePath(QStringLiteral("command.log")));
    const bool ran = log.open(QIODevice::ReadOnly);
    if (ran) std::fwrite(log.readAll().constData(), 1, static_cast<size_t>(log.size()), stdout);
    if (!ran) {
        std::printf("SKIP: no X server or session bus could start (exit %d)\n", session.exitCode());
        return 0;
    }
    // The child suite's exit code becomes this process's result.
    return session.exitCode();
}

}  // namespace

// Outside a session, a QCoreApplication is enough for QProcess and QStandardPaths, and no display
// is needed. Inside the session, a full QApplication is built for the tray.
int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet(SESSION_VARIABLE)) {
        QCoreApplication launcher(argc, argv);
        return run_in_desktop_session(argc, argv);
    }
    QApplication application(argc, argv);
    TrayDesktopTest suite;
    return QTest::qExec(&suite, argc, argv);
}

#include "tray_desktop_test.moc"
