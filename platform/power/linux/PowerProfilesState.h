#pragma once

#include "platform/power/PowerState.h"

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>

// power-profiles-daemon on the system bus: constrained while its ActiveProfile is "power-saver".
// The profile is read once without blocking and then followed through PropertiesChanged; until
// the first answer, and without the daemon, the machine counts as unconstrained.
class PowerProfilesState final : public PowerState {
    Q_OBJECT

public:
    explicit PowerProfilesState(QDBusConnection bus = QDBusConnection::systemBus(), QObject *parent = nullptr);

    [[nodiscard]] bool isConstrained() const override { return m_constrained; }

    static inline const QString service = QStringLiteral("net.hadess.PowerProfiles");
    static inline const QString path = QStringLiteral("/net/hadess/PowerProfiles");
    static inline const QString interface = QStringLiteral("net.hadess.PowerProfiles");

private Q_SLOTS:
    void propertiesChanged(const QString &interfaceName, const QVariantMap &changed, const QStringList &invalidated);

private:
    void setProfile(const QString &profile);

    QDBusConnection m_bus;
    bool m_constrained = false;
};
