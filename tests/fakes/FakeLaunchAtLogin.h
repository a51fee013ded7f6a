#pragma once

#include "platform/desktop/LaunchAtLogin.h"

// A login item whose state the test sets, counting the register and unregister calls and
// failing them on request.
class FakeLaunchAtLogin final : public LaunchAtLogin {
public:
    Status current = Status::notRegistered;
    int registerCalls = 0;
    int unregisterCalls = 0;
    bool failNext = false;

    [[nodiscard]] Status status() const override { return current; }
    void registerItem() override
    {
        ++registerCalls;
        failIfAsked();
        current = Status::enabled;
    }
    void unregisterItem() override
    {
        ++unregisterCalls;
        failIfAsked();
        current = Status::notRegistered;
    }

private:
    void failIfAsked()
    {
        if (failNext) {
            failNext = false;
            throw Error(QStringLiteral("The login item could not be changed."));
        }
    }
};
