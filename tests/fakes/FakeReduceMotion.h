/*
 * Keeps a switch that starts off; setting the same value again emits nothing, and slots run on a
 * change already see it stored.
 */
#pragma once

#include "platform/accessibility/ReduceMotion.h"

// A reduce-motion setting the test switches by hand.
class FakeReduceMotion final : public ReduceMotion {
public:
    using ReduceMotion::ReduceMotion;

    [[nodiscard]] bool isReduced() const override { return m_reduced; }
    void setReduced(bool reduced)
    {
        if (reduced == m_reduced)
            return;
        m_reduced = reduced;
        Q_EMIT reducedChanged();
    }

private:
    bool m_reduced = false;
};
