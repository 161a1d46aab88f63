// Program entry of the desktop client.
#include "app_entry.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <iostream>

#include "demo/run_demo.h"
#include "tavro_app.h"
#include "widgets/text.h"

namespace tavro::app {

namespace {

// The message goes to standard error and also to a modal box with no parent, so it is seen even
// when no main window exists.
void show_startup_error(const std::exception& error) {
    std::cerr << error.what() << '\n';
    QMessageBox::critical(nullptr, QStringLiteral("TavroVPN"), qs(error.what()));
}

}  // namespace

bool display_available() {
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    // Any one of the three variables is enough; QT_QPA_PLATFORM counts because it names the Qt
    // platform plugin directly.
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
#else
    return true;
#endif
}

int run_gui(bool start_minimized) {
    std::unique_ptr<TavroApp> app;
    try {
        // The constructor runs inside the try block, so any exception it throws becomes a message
        // box and exit status 1 rather than ending the program.
        app = std::make_unique<TavroApp>(nullptr, start_minimized);
    } catch (const std::exception& error) {
        // StartupError names what to check; anything else (an unusable data
        // folder, for example) is still reported rather than ending in a crash.
        show_startup_error(error);
        return 1;
    }
    return app->run();
}

int run_program(int argc, char** argv) {
    bool demo = false;
    // The arguments are scanned by hand before any QApplication exists, so a demo with nothing to
    // show windows on runs on the standard streams instead.
    for (int i = 1; i < argc; ++i) demo = demo || std::string_view(argv[i]) == "--demo";
    if (demo && !display_available()) return run_headless_demo(std::cin, std::cout, std::cerr);

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TavroVPN"));
    QApplication::setApplicationVersion(QString::fromLatin1(APP_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("TavroVPN"));
    parser.addHelpOption();
    const QCommandLineOption minimized(QStringLiteral("minimized"),
                                       QStringLiteral("inicia escondido na bandeja"));
    const QCommandLineOption demo_option(QStringLiteral("demo"),
                                         QStringLiteral("demonstração com gateway local"));
    parser.addOption(minimized);
    parser.addOption(demo_option);
    // process() deals with --help and with unknown options itself and exits the program, so the
    // code below only sees known options.
    parser.process(application);

    // --minimized reaches both the plain client and the demo; the demo's start-up exceptions are
    // turned into a message box here, while run_gui handles its own.
    if (!parser.isSet(demo_option)) return run_gui(parser.isSet(minimized));
    try {
        return run_demo_app(parser.isSet(minimized));
    } catch (const std::exception& error) {
        show_startup_error(error);
        return 1;
    }
}

}  // namespace tavro::app
