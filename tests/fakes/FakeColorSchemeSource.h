/*
 * Keeps one scheme for the test to change and tells listeners through a signal.
 */
#pragma once

#include "platform/appearance/ColorSchemeSource.h"

// The desktop's colour scheme, set by the test.
class FakeColorSchemeSource final : public ColorSchemeSource {
public:
    [[nodiscard]] Scheme scheme() const override { return m_scheme; }
    void setScheme(Scheme scheme)
    {
        if (scheme == m_scheme)
            return;
        // Stored before the signal, so a slot that calls scheme() reads the new value.
        m_scheme = scheme;
        Q_EMIT schemeChanged();
    }

private:
    Scheme m_scheme = Scheme::noPreference;
};
