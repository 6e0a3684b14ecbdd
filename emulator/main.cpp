/*
 * Parses the command line, loads the site file, applies the overriding options and starts the
 * Emulator. It then prints one line per terminal, the control endpoint and "ready", and runs the
 * event loop until SIGINT, SIGTERM or the emulator's quitRequested. Usage errors exit with 2; site
 * or start failures exit with 1. The emulator is stopped after the loop returns.
 */
#include "Emulator.h"
#include "SiteFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <unistd.h>

namespace {
// A self-pipe: the signal handler only writes a byte to it, and a notifier in the event loop turns
// that byte into a quit.
int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    // write is among the calls allowed in a signal handler. The result is ignored, since a failed
    // write only means no quit.
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &byte, 1);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A write past a file-size limit of the session fails (EFBIG) and is reported as on a full disk,
    // instead of ending the program unannounced.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication::setApplicationName(QStringLiteral("portavo-emulator"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Emulated terminals on loopback, for tests and demos."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("site"),
                                 QStringLiteral("The site file (JSON) listing the terminals."));
    QCommandLineOption stateOption(QStringLiteral("state"),
                                   QStringLiteral("State file (overrides the site file's)."),
                                   QStringLiteral("file"));
    QCommandLineOption controlOption(QStringLiteral("control-port"),
                                     QStringLiteral("Port of the control channel (0: a free one)."),
                                     QStringLiteral("port"));
    QCommandLineOption demoOption(
        QStringLiteral("demo"),
        QStringLiteral("Demo: terminals without users or punches get eight users and a "
                       "week of punches, and one terminal punches live every "
                       "few seconds."));
    QCommandLineOption intervalOption(QStringLiteral("demo-interval"),
                                      QStringLiteral("Seconds between live demo punches (default 5)."),
                                      QStringLiteral("seconds"), QStringLiteral("5"));
    parser.addOption(stateOption);
    parser.addOption(controlOption);
    parser.addOption(demoOption);
    parser.addOption(intervalOption);
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    if (parser.positionalArguments().size() != 1) {
        err << "usage: portavo-emulator [--state FILE] [--control-port PORT] [--demo [--demo-interval S]] "
               "SITE.json\n";
        return 2;
    }
    bool intervalOk = false;
    // The interval is checked even without --demo, so a bad value stops the run. The range 0.01 to
    // 86400 seconds is 10 ms to one day, and 2.5 becomes 2500 ms below.
    const double interval = parser.value(intervalOption).toDouble(&intervalOk);
    if (!intervalOk || interval < 0.01 || interval > 86400) {
        err << "portavo-emulator: --demo-interval takes seconds from 0.01 to 86400\n";
        return 2;
    }
    SiteConfig site;
    QString error;
    if (!loadSiteFile(parser.positionalArguments().constFirst(), site, error)) {
        err << "portavo-emulator: " << error << "\n";
        return 1;
    }
    if (parser.isSet(stateOption))
        site.stateFile = parser.value(stateOption);
    if (parser.isSet(controlOption))
        site.controlPort = parser.value(controlOption).toInt();
    if (parser.isSet(demoOption))
        site.demoIntervalMs = qRound(interval * 1000);

    Emulator emulator(site);
    if (!emulator.start(error)) {
        err << "portavo-emulator: " << error << "\n";
        return 1;
    }
    // The terminals are listed from the emulator after start, not from the site as read.
    for (const TerminalConfig& t : emulator.terminals()) {
        out << "terminal " << t.name << " family=" << Protocol::familyName(t.family) << " model=\"" << t.model
            << "\" machine=" << t.machineNumber << " address=" << t.address << " port=" << t.port;
        if (!t.serialLine.isEmpty())
            out << " serial=" << t.serialLine;
        if (t.p2s)
            out << " p2s";
        out << "\n";
    }
    out << "control " << emulator.controlAddress() << " " << emulator.controlPort() << "\n";
    // Before "ready": a caller that stops it as soon as it reads that gets its state saved.
    if (::pipe(g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    // endl flushes, so a caller reading stdout sees "ready" at once.
    out << "ready" << Qt::endl;
    QObject::connect(&emulator, &Emulator::quitRequested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    const int rc = app.exec();
    // Runs for every way out of exec, signal or request.
    emulator.stop();
    return rc;
}
