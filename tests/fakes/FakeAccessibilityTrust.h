#pragma once

#include "platform/accessibility/AccessibilityTrust.h"

#include <atomic>

// An accessibility switch the test turns on and off; it may be read from any thread. Requests are
// counted and change nothing by themselves.
class FakeAccessibilityTrust final : public AccessibilityTrust {
public:
    bool isTrusted() const override { return trusted.load(); }
    void requestTrust() override { ++requests; }
    void setMessagingTimeout(double seconds) override { timeout = seconds; }
    double messagingTimeout() const override { return timeout; }

    std::atomic<bool> trusted{false};
    std::atomic<int> requests{0};
    double timeout = 0;
};
