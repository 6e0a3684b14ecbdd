#include "DialogLanguage.h"
#include "Form1.h"
#include "ProgramLook.h"
#include "ScreenFit.h"

#include <QApplication>
#include <QGuiApplication>
#include <csignal>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // A write past a file-size limit of the session fails (EFBIG) and is reported as on a full disk,
    // instead of ending the program unannounced.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication::setApplicationName(QStringLiteral("Pelloria"));
    ProgramLook::apply(QStringLiteral("pelloria"));
    Pelloria::InstallDialogTranslation();
    Pelloria::Form1 window;
    ScreenFit::centreOn(&window, QGuiApplication::primaryScreen());
    window.show();
    return app.exec();
}
