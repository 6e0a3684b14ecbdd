#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

// Screens side by side; the platform adds them in the order of their names, so the laptop one is the
// primary screen. The last is the laptop screen scaled to 150 %, in the logical pixels a program sees.
int main(int argc, char** argv) {
    QTemporaryDir dir;
    const QString config = dir.filePath("screens.json");
    if (FILE* f = std::fopen(config.toLocal8Bit().constData(), "w")) {
        std::fputs(R"({"screens": [
            {"name": "1-laptop", "x": 0, "y": 0, "width": 1366, "height": 768},
            {"name": "2-desktop", "x": 1366, "y": 0, "width": 1920, "height": 1080},
            {"name": "3-small", "x": 3286, "y": 0, "width": 1024, "height": 768},
            {"name": "4-scaled", "x": 4310, "y": 0, "width": 910, "height": 512}]})",
                   f);
        std::fclose(f);
    }
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
