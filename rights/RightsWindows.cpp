/*
 * Registers the four user-rights windows by name with WindowRegistry. Only Form2 is added as
 * TopLevel; the other three use the registry's default kind.
 */
#include "RightsWindows.h"
#include "Form2.h"
#include "FrmSetup.h"
#include "FrmSetupV95.h"
#include "WindowRegistry.h"

void RegisterRightsWindows() {
    WindowRegistry::add(
        QStringLiteral("Form2"), [] { return new Form2; }, WindowRegistry::Kind::TopLevel);
    WindowRegistry::add(QStringLiteral("FrmSetup"), [] { return new FrmSetup; });
    WindowRegistry::add(QStringLiteral("FrmSetupV72"), [] { return new FrmSetupV72; });
    WindowRegistry::add(QStringLiteral("FrmSetupV95"), [] { return new FrmSetupV95; });
}
