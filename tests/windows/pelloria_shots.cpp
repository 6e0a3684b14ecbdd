// Takes screenshots of Pelloria's main window and its settings window "Ayarlar" on the display it
// runs on (scripts/screenshots runs it under Xvfb at 1366x768), in a fresh program folder.
#include "Form1.h"
#include "Form2.h"
#include "ProgramLook.h"
#include "ScreenFit.h"

#include "Screenshot.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

using namespace Pelloria;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ProgramLook::apply("pelloria");
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath());
    QTemporaryDir home;
    qputenv("PELLORIA_HOME", home.path().toUtf8());
    Form1 window;
    ScreenFit::centreOn(&window, QGuiApplication::primaryScreen());
    window.show();
    shoot(out, "pelloria");
    window.ayar_but_Click();
    shoot(out, "pelloria-settings");
    if (Form2* settings = window.settingsWindow())
        settings->close();
    window.close();
    return 0;
}
