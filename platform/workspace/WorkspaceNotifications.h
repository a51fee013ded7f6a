#pragma once

#include <QString>

// Names of the session's power and presence events on the default notification centre. The
// system watcher posts them; services that hold devices (the recorder's warm engine, the
// shortcut listener) observe them.
namespace WorkspaceNotifications {

inline const QString willSleep = QStringLiteral("velor.workspace.willSleep");
inline const QString didWake = QStringLiteral("velor.workspace.didWake");
inline const QString screensDidSleep = QStringLiteral("velor.workspace.screensDidSleep");
inline const QString sessionDidResignActive = QStringLiteral("velor.workspace.sessionDidResignActive");

} // namespace WorkspaceNotifications
