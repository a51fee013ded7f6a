#pragma once

#include "platform/accessibility/ScreenReaderStatus.h"

// A screen reader the test turns on and off.
class FakeScreenReaderStatus final : public ScreenReaderStatus {
public:
    [[nodiscard]] bool isRunning() const override { return running; }
    void set(bool on)
    {
        if (on == running)
            return;
        running = on;
        Q_EMIT runningChanged(on);
    }
    bool running = false;
};
