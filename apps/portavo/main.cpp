#include "ProgramExit.h"
#include "ProgramFolder.h"
#include "ProgramLook.h"
#include "WindowCatalog.h"
#include "frmLogin.h"
#include "frmMainMenu.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <csignal>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // A write past a file-size limit of the session fails (EFBIG) and is reported as on a full disk,
    // instead of ending the program unannounced.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication::setApplicationName("Portavo");
    ProgramLook::apply("portavo");
    // One running program per program folder: two would share its database, files and host port.
    const auto folderClaim = ProgramFolder::claim();
    if (!folderClaim)
        return 1;
    RegisterAllWindows();

    frmMainMenu mainWindow;
    // Without a window manager (a virtual display) maximizing does nothing: take the screen's size first.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        mainWindow.setGeometry(screen->availableGeometry());
    mainWindow.showMaximized();
    {
        frmLogin login(&mainWindow);
        login.exec();
    }
    if (ProgramExit::requested())
        return 0;
    return app.exec();
}
