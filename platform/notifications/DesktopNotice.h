#pragma once

#include <QString>

// A notice on the user's desktop, outside any window of ours: what a start that ends before it
// shows anything tells the user. Linux: a notification of the desktop's notification service
// (org.freedesktop.Notifications on the session bus).
namespace DesktopNotice {

// Shows `title` and `body` (plain text). Waits a bounded while for the service's answer; false
// when there is no session bus or no service, or it refused. GUI thread.
bool show(const QString &title, const QString &body);

} // namespace DesktopNotice
