#include "RightsWindows.h"
#include "Form2.h"
#include "FrmSetupV95.h"
#include "WindowRegistry.h"

void RegisterRightsWindows() {
    WindowRegistry::add(
        QStringLiteral("Form2"), [] { return new Form2; }, WindowRegistry::Kind::TopLevel);
    WindowRegistry::add(QStringLiteral("FrmSetupV95"), [] { return new FrmSetupV95; });
}
