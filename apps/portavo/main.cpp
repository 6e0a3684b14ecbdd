#include "ProgramExit.h"
#include "WindowCatalog.h"
#include "frmLogin.h"
#include "frmMainMenu.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Portavo");
    RegisterAllWindows();

    frmMainMenu mainWindow;
    mainWindow.showMaximized();
    {
        frmLogin login(&mainWindow);
        login.exec();
    }
    if (ProgramExit::requested())
        return 0;
    return app.exec();
}
