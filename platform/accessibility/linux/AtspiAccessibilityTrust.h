#pragma once

#include "platform/accessibility/AccessibilityTrust.h"

#include <QDBusConnection>

#include <atomic>

// AT-SPI: org.a11y.Bus /org/a11y/bus, interface org.a11y.Status, property IsEnabled. Without a
// session bus, or without an accessibility bus to ask (at-spi2-core not installed), the layer is
// missing. May be read from any thread.
class AtspiAccessibilityTrust final : public AccessibilityTrust {
public:
    explicit AtspiAccessibilityTrust(QDBusConnection connection = QDBusConnection::sessionBus());

    [[nodiscard]] bool isTrusted() const override { return layer() == AccessibilityLayer::on; }
    [[nodiscard]] AccessibilityLayer layer() const override;
    void requestTrust() override;
    [[nodiscard]] bool hasRequestedTrust() const override { return m_requested.load(); }
    void setMessagingTimeout(double seconds) override { m_timeout = seconds; }
    [[nodiscard]] double messagingTimeout() const override { return m_timeout; }

private:
    QDBusConnection m_connection;
    std::atomic<bool> m_requested{false};
    double m_timeout = 0;
};
