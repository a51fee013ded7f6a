/*
 * Holds one flag, false at first, and signals only on a real change, storing before emitting so
 * that slots read the new value.
 */
#pragma once

#include "platform/power/PowerState.h"

// A power state the test switches by hand.
class FakePowerState final : public PowerState {
public:
    using PowerState::PowerState;

    [[nodiscard]] bool isConstrained() const override { return m_constrained; }
    void setConstrained(bool constrained)
    {
        if (constrained == m_constrained)
            return;
        m_constrained = constrained;
        Q_EMIT constrainedChanged();
    }

private:
    bool m_constrained = false;
};
