#include "DialogLanguage.h"
#include "Form1.h"
#include "ProgramLook.h"
#include "ScreenFit.h"

#include <QApplication>
#include <QGuiApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pelloria"));
    ProgramLook::apply(QStringLiteral("pelloria"));
    Pelloria::InstallDialogTranslation();
    Pelloria::Form1 window;
    ScreenFit::centreOn(&window, QGuiApplication::primaryScreen());
    window.show();
    return app.exec();
}
