#pragma once

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

// Lets the windows settle, then saves the whole primary screen as NAME.png in `out`.
inline void shoot(const QDir& out, const QString& name) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 400)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    QGuiApplication::primaryScreen()->grabWindow(0).save(out.filePath(name + ".png"));
}
