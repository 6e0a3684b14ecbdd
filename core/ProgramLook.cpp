#include "ProgramLook.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>

namespace ProgramLook {

void apply(const QString& program) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/%1.svg").arg(program)));
    // Lets the desktop match the windows to the installed entry (and its icon).
    QGuiApplication::setDesktopFileName(program);
}

} // namespace ProgramLook
