// Takes screenshots of Portavo's main windows on the display it runs on (scripts/screenshots runs it
// under Xvfb at 1366x768): the main window, the monitor, "Weekly PassTime Creation", the employee
// window and a report preview, on a fresh demo-less site.
#include "ProgramLook.h"
#include "ReportWindow.h"
#include "TestSite.h"
#include "WindowRegistry.h"
#include "frmMainMenu.h"
#include "frmReportPreview.h"

#include "Screenshot.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ProgramLook::apply("portavo");
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    TestSite site;
    frmMainMenu* main = site.mainWindow();
    main->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    main->showMaximized();
    shoot(out, "main");
    for (const auto& [window, name] : {std::pair{"frmRealLog", "monitor"},
                                       {"frmWeekPassTime", "weekpasstime"},
                                       {"frmEmpMst", "employee"}}) {
        WindowRegistry::open(window);
        shoot(out, name);
        WindowRegistry::closeAll();
    }
    auto* reports = qobject_cast<ReportWindow*>(WindowRegistry::open("frmCardStatusReport"));
    reports->CmdAdd.first()->click();
    shoot(out, "report-preview");
    if (reports->lastPreview)
        reports->lastPreview->close();
    WindowRegistry::closeAll();
    return 0;
}
