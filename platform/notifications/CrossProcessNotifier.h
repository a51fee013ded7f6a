#pragma once

#include <QString>

// Notifications other processes of the user's session can hear (a name, no payload), such as
// "ai.velor.darwin.settings.changed". Linux: a D-Bus signal on the session bus.
class CrossProcessNotifier {
public:
    virtual ~CrossProcessNotifier() = default;

    // Safe from any thread; never blocks on the other side.
    virtual void post(const QString &name) = 0;

    // The session's notifier, created on first use; tests install a double (nullptr restores it).
    [[nodiscard]] static CrossProcessNotifier &shared();
    static void setShared(CrossProcessNotifier *notifier);
};
