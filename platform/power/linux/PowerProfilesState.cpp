/*
 * Reduces the daemon's active profile to one flag. The constructor subscribes to changes and asks
 * for the current profile; both answers end in setProfile(), which signals only when the flag
 * flips.
 */
#include "platform/power/linux/PowerProfilesState.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

PowerProfilesState::PowerProfilesState(QDBusConnection bus, QObject *parent) : PowerState(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected())
        return;
    // Subscribed before the value is asked for, so a change between the two is not lost.
    m_bus.connect(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                  this, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << QStringLiteral("ActiveProfile");
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // An error, as without the daemon, leaves the flag as it was.
        if (!reply.isError())
            setProfile(reply.value().variant().toString());
        // Deleted later because the watcher is still emitting its signal here.
        call->deleteLater();
    });
}

void PowerProfilesState::propertiesChanged(const QString &interfaceName, const QVariantMap &changed, const QStringList &)
{
    if (interfaceName == interface && changed.contains(QStringLiteral("ActiveProfile")))
        setProfile(changed.value(QStringLiteral("ActiveProfile")).toString());
}

void PowerProfilesState::setProfile(const QString &profile)
{
    // Any other profile counts as unconstrained, so going from "balanced" to "performance" emits
    // nothing.
    const bool constrained = profile == QLatin1String("power-saver");
    if (constrained == m_constrained)
        return;
    m_constrained = constrained;
    Q_EMIT constrainedChanged();
}
