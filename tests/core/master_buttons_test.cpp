/*
 * Clicks each listed master button on the main window. It checks that the named window then exists
 * in the registry and is visible, and that no message box appeared.
 */
#include "WindowDriver.h"

TEST(MasterButtons, OpenTheirWindows) {
    TestSite site;
    site.mainWindow()->show();
    const std::pair<const char*, const char*> buttons[] = {
        {"OsenXPButton1", "frmMcSetup"},        {"OsenXPButton8", "frmMcSetup"},
        {"OsenXPButton10", "frmCategoryMast"},  {"OsenXPButton11", "frmCompMst"},
        {"OsenXPButton14", "frmSetDataFormat"}, {"OsenXPButton17", "FrmDataPath"},
        {"OsenXPButton19", "FrmTempDataPath"},  {"OsenXPButton20", "frmChangePassword"},
    };
    // Two buttons open frmMcSetup, so the second click must also find that window visible.
    for (const auto& [button, window] : buttons) {
        QPushButton* b = buttonOf(site.mainWindow(), button);
        ASSERT_TRUE(b->isEnabled()) << button;
        b->click();
        QWidget* w = WindowRegistry::find(window);
        ASSERT_TRUE(w) << window;
        EXPECT_TRUE(w->isVisible()) << window;
    }
    EXPECT_TRUE(site.messages.boxes.isEmpty()) << site.messages.lastText().toStdString();
}
