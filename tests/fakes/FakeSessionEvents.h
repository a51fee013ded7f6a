#pragma once

#include "platform/session/SessionEvents.h"

// A session whose events the test emits itself (Q_EMIT events.willSleep() …) and whose key window it
// chooses.
class FakeSessionEvents final : public SessionEvents {
    Q_OBJECT

public:
    using SessionEvents::SessionEvents;
    QPointer<QWindow> window;
    [[nodiscard]] QWindow *keyWindow() const override { return window; }
};
