#pragma once

#include "platform/desktop/URLSchemeRegistration.h"

// Velor's entry in the desktop's launcher, which also opens the sign-in callback links: the
// entry's text and the icon at every size of the hicolor theme, from the resources (the same
// files `cmake --install` puts under its prefix).
namespace DesktopLauncher {

inline const QString kDesktopId = QStringLiteral("ai.velor.mac");

// The launcher that starts `executablePath` and handles `scheme:` links.
[[nodiscard]] URLSchemeRegistration::Launcher launcher(const QString &scheme, const QString &executablePath);

} // namespace DesktopLauncher
