/*
 * Binds the abstract machine facts to Linux sources: two file paths held by value, and an
 * accessibility object that lives as long as this one and answers accessibilityEnabled() directly.
 */
#pragma once

#include "platform/accessibility/linux/AtspiAccessibilityTrust.h"
#include "platform/system/DeviceInfo.h"

// The machine's facts (see DeviceInfo). The files it reads can be pointed elsewhere for tests.
class LinuxDeviceInfo final : public DeviceInfo {
public:
    // Each path has its own default, so a test can replace one and keep the other.
    struct Paths {
        QString dmiProductName = QStringLiteral("/sys/devices/virtual/dmi/id/product_name");
        QString deviceTreeModel = QStringLiteral("/proc/device-tree/model");
    };
    LinuxDeviceInfo() : LinuxDeviceInfo(Paths{}) {}
    explicit LinuxDeviceInfo(Paths paths) : m_paths(std::move(paths)) {}

    [[nodiscard]] QString model() override;
    [[nodiscard]] QString systemVersion() override;
    [[nodiscard]] std::optional<Screen> primaryScreen() override;
    [[nodiscard]] bool accessibilityEnabled() override { return m_accessibility.isTrusted(); }

private:
    Paths m_paths;
    AtspiAccessibilityTrust m_accessibility;
};
