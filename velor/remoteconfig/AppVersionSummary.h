#pragma once

#include <QString>

// One line that describes this build and the machine, which the user-group actions copy to the
// clipboard so that the user can paste it into the group:
//     Velor 1.4.2 (318) · x86_64 · Debian GNU/Linux 12 (bookworm)
// Version and build are "?" when the bundle information lacks them.
[[nodiscard]] QString appVersionSummary();

// The same line from its parts (tests).
[[nodiscard]] QString appVersionSummary(const QString &version, const QString &build, const QString &machine,
                                        const QString &system);
