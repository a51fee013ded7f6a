#pragma once

#include <QObject>

// Whether the machine asks applications to save power: a power-saving mode chosen by the user or
// the system, or serious thermal pressure. Linux: power-profiles-daemon's active profile; without
// the daemon the machine is never constrained. GUI thread.
class PowerState : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~PowerState() override = default;

    [[nodiscard]] virtual bool isConstrained() const = 0;

    // The system's state for this process, created on first use.
    [[nodiscard]] static PowerState &shared();
    // Tests install a double; nullptr restores the default.
    static void setShared(PowerState *state);

Q_SIGNALS:
    void constrainedChanged();
};
