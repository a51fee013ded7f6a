#pragma once

#include "platform/accessibility/AccessibilityTrust.h"

#include <QDBusConnection>

// AT-SPI: org.a11y.Bus /org/a11y/bus, interface org.a11y.Status, property IsEnabled. Without a
// session bus or an accessibility bus, access is reported missing.
class AtspiAccessibilityTrust final : public AccessibilityTrust {
public:
    explicit AtspiAccessibilityTrust(QDBusConnection connection = QDBusConnection::sessionBus());

    [[nodiscard]] bool isTrusted() const override;
    void requestTrust() override;
    void setMessagingTimeout(double seconds) override { m_timeout = seconds; }
    [[nodiscard]] double messagingTimeout() const override { return m_timeout; }

private:
    QDBusConnection m_connection;
    double m_timeout = 0;
};
