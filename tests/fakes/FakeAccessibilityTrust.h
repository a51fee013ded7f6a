#pragma once

#include "platform/accessibility/AccessibilityTrust.h"

#include <atomic>

// An accessibility switch the test turns on and off, on a desktop that has an accessibility
// service unless `available` is false; it may be read from any thread. Requests are counted and
// change nothing by themselves.
class FakeAccessibilityTrust final : public AccessibilityTrust {
public:
    bool isTrusted() const override { return available.load() && trusted.load(); }
    AccessibilityLayer layer() const override
    {
        if (!available.load())
            return AccessibilityLayer::missing;
        return trusted.load() ? AccessibilityLayer::on : AccessibilityLayer::off;
    }
    void requestTrust() override { ++requests; }
    bool hasRequestedTrust() const override { return requests.load() > 0; }
    void setMessagingTimeout(double seconds) override { timeout = seconds; }
    double messagingTimeout() const override { return timeout; }

    std::atomic<bool> available{true};
    std::atomic<bool> trusted{false};
    std::atomic<int> requests{0};
    double timeout = 0;
};
