// Pelloria's log transfer: records per second from an emulated fingerprint terminal into timerecords.txt.
#include "EmulatorControl.h"
#include "Form1.h"
#include "Messages.h"
#include "SettingsFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 100000;
    QTemporaryDir dir;
    qputenv("PELLORIA_HOME", dir.path().toUtf8());
    const QString site = dir.filePath("site.json");
    QFile f(site);
    f.open(QIODevice::WriteOnly);
    f.write(
        R"({"terminals":[{"name":"fp","family":"FP_CLOCK","model":"Fingerprint Terminal","machineNumber":1,"port":0}]})");
    f.close();
    QProcess emu;
    emu.start(QStringLiteral(PORTAVO_EMULATOR_PATH),
              {QStringLiteral("--state"), dir.filePath("s.state"), site});
    quint16 port = 0, control = 0;
    while (emu.waitForReadyRead(10000)) {
        while (emu.canReadLine()) {
            const QString line = QString::fromUtf8(emu.readLine()).trimmed();
            if (line.startsWith("terminal"))
                port = line.section("port=", 1).section(' ', 0, 0).toUShort();
            if (line.startsWith("control"))
                control = line.section(' ', 2).toUShort();
            if (line == "ready")
                goto ready;
        }
    }
    std::fprintf(stderr, "emulator did not start\n");
    return 1;
ready:
    EmulatorControl ctl;
    ctl.connectTo("127.0.0.1", control);
    ctl.addPunches("fp", records, QDateTime(QDate(2024, 1, 1), QTime(0, 0)), 7, 1, 3000);
    TerminalRow row = SettingsFiles::defaultTerminal();
    row[TerminalColumn::IpAdres] = "127.0.0.1";
    row[TerminalColumn::IpPort] = QString::number(port);
    SettingsFiles::saveTerminals(dir.path(), {row});
    for (int run = 0; run < 2; ++run) {
        Form1 w;
        w.Check2->setChecked(run == 1);
        QElapsedTimer t;
        t.start();
        w.veriaktar_but_Click();
        const double s = t.elapsed() / 1000.0;
        rusage u;
        getrusage(RUSAGE_SELF, &u);
        std::printf("run %d (backup %s): %s, %.2f s, %.0f records/s, file %lld bytes, maxrss %ld MB\n", run,
                    run ? "on" : "off", qPrintable(w.cell(0, TerminalColumn::IslemDurumu)), s,
                    w.cell(0, TerminalColumn::IslemDurumu).section(' ', 0, 0).toDouble() / s,
                    QFileInfo(dir.filePath("timerecords.txt")).size(), u.ru_maxrss / 1024);
        w.close();
    }
    ctl.request("Quit", {});
    emu.waitForFinished(5000);
}
