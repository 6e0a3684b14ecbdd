// Pelloria's log transfer: records per second from an emulated fingerprint terminal into timerecords.txt.
#include "BenchSupport.h"
#include "Form1.h"
#include "Messages.h"
#include "SettingsFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cstdio>

using namespace Pelloria;

// The record count comes from the first argument, else 100000; an argument that is not a number
// gives 0.
int main(int argc, char** argv) {
    Bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    const int records = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 100000;
    QTemporaryDir dir;
    // The program's home is pointed at the temporary folder before any Form1 is built; the
    // terminal list is saved there and timerecords.txt is measured there.
    qputenv("PELLORIA_HOME", dir.path().toUtf8());
    Bench::EmulatorProcess emu;
    if (!emu.start(
            Bench::emulatorPath(),
            R"({"terminals":[{"name":"fp","family":"FP_CLOCK","model":"Fingerprint Terminal","machineNumber":1,"port":0}]})",
            {QStringLiteral("--state"), emu.filePath("s.state")}))
        return 1;
    // The configuration asks for port 0, so the port the emulator took is read back here and
    // written into the terminal row.
    const quint16 port = emu.port("fp");
    emu.control().addPunches("fp", records, QDateTime(QDate(2024, 1, 1), QTime(0, 0)), 7, 1, 3000);
    TerminalRow row = SettingsFiles::defaultTerminal();
    row[TerminalColumn::IpAdres] = "127.0.0.1";
    row[TerminalColumn::IpPort] = QString::number(port);
    row[TerminalColumn::Sec] = "OK"; // ticked for the transfer
    SettingsFiles::saveTerminals(dir.path(), {row});
    // Two runs over the same terminal: run 0 with Check2 unticked, printed as backup off, run 1
    // with it ticked, printed as backup on.
    for (int run = 0; run < 2; ++run) {
        Form1 w;
        w.Check2->setChecked(run == 1);
        QElapsedTimer t;
        t.start();
        w.veriaktar_but_Click();
        const double s = t.elapsed() / 1000.0;
        // Records per second take the first word of the status cell as the count of records moved;
        // for example "100000 ..." after 2.50 s prints 40000.
        std::printf("run %d (backup %s): %s, %.2f s, %.0f records/s, file %lld bytes, maxrss %ld MB\n", run,
                    run ? "on" : "off", qPrintable(w.cell(0, TerminalColumn::IslemDurumu)), s,
                    w.cell(0, TerminalColumn::IslemDurumu).section(' ', 0, 0).toDouble() / s,
                    QFileInfo(dir.filePath("timerecords.txt")).size(), Bench::peakMiB());
        w.close();
    }
    emu.quit();
}
