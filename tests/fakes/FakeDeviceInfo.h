/*
 * Answers device queries from public fields, read afresh on each call, so a test can change a fact
 * at any time after construction.
 */
#pragma once

#include "platform/system/DeviceInfo.h"

// Device facts as the test sets them; installed as the shared ones while it lives.
class FakeDeviceInfo final : public DeviceInfo {
public:
    FakeDeviceInfo() { DeviceInfo::setShared(this); }
    // Clears the shared pointer instead of restoring an earlier one, so two overlapping instances
    // would leave none installed.
    ~FakeDeviceInfo() override { DeviceInfo::setShared(nullptr); }
    FakeDeviceInfo(const FakeDeviceInfo &) = delete;
    FakeDeviceInfo &operator=(const FakeDeviceInfo &) = delete;

    QString modelName = QStringLiteral("ThinkPad X1 Carbon Gen 11");
    QString system = QStringLiteral("Debian GNU/Linux 12 (bookworm) \u00B7 kernel 6.1.0-18-amd64");
    // Set to std::nullopt to act as a machine without a primary screen.
    std::optional<Screen> screen = Screen{1512, 982, 2};
    bool accessibility = true;

    QString model() override { return modelName; }
    QString systemVersion() override { return system; }
    std::optional<Screen> primaryScreen() override { return screen; }
    bool accessibilityEnabled() override { return accessibility; }
};
