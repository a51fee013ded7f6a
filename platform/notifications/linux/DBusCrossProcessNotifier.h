#pragma once

#include "platform/notifications/CrossProcessNotifier.h"

#include <QDBusConnection>
#include <QString>

#include <optional>

// A notification as a D-Bus signal: the name's last dotted part is the member, the rest the
// interface, and the interface with "/" for "." the object path. So
// "ai.velor.darwin.settings.changed" is the signal "changed" of the interface
// "ai.velor.darwin.settings" on "/ai/velor/darwin/settings". Without a bus nothing is sent.
class DBusCrossProcessNotifier final : public CrossProcessNotifier {
public:
    explicit DBusCrossProcessNotifier(QDBusConnection connection);

    void post(const QString &name) override;

    struct Address {
        QString path;
        QString interface;
        QString member;
        friend bool operator==(const Address &, const Address &) = default;
    };
    // None when the name does not make a valid D-Bus interface and member.
    [[nodiscard]] static std::optional<Address> address(const QString &name);

private:
    QDBusConnection m_connection;
};
