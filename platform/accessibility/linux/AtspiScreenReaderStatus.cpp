/*
 * Tracks one boolean D-Bus property, starting from an asynchronous read and then following change
 * signals. Both paths end in setRunning, which drops repeats and announces real changes. The
 * object listens on the shared session bus or on a private connection that it opens and closes
 * itself.
 */
#include "platform/accessibility/linux/AtspiScreenReaderStatus.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QUuid>

namespace {
const QString kService = QStringLiteral("org.a11y.Bus");
const QString kPath = QStringLiteral("/org/a11y/bus");
const QString kStatusInterface = QStringLiteral("org.a11y.Status");
const QString kProperty = QStringLiteral("ScreenReaderEnabled");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Fills `name` only for a private connection; the destructor takes an empty name to mean the
// shared session bus, which it must leave open.
QDBusConnection busFor(const QString &address, QString *name)
{
    if (address.isEmpty())
        return QDBusConnection::sessionBus();
    *name = QStringLiteral("velor-screen-reader-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    return QDBusConnection::connectToBus(address, *name);
}
} // namespace

AtspiScreenReaderStatus::AtspiScreenReaderStatus(const QString &sessionBusAddress, QObject *parent)
    : ScreenReaderStatus(parent)
    , m_bus(busFor(sessionBusAddress, &m_connectionName))
{
    // Nothing can be connected to the signals during construction, so the read counts as finished
    // without firstReadFinished; check hasRead() before waiting for that signal.
    if (!m_bus.isConnected()) {
        m_read = true;
        return;
    }
    // Any sender: the launcher's unique name is not known before it starts.
    m_bus.connect(QString(), kPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                  SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    // Comes after the subscription, so a change made between the two steps is not missed.
    readNow();
}

AtspiScreenReaderStatus::~AtspiScreenReaderStatus()
{
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

void AtspiScreenReaderStatus::readNow()
{
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, kPropertiesInterface, QStringLiteral("Get"));
    get << kStatusInterface << kProperty;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // A failed read keeps the last known state. The state is updated before firstReadFinished,
        // so its receivers see the current value.
        if (!reply.isError())
            setRunning(reply.value().variant().toBool());
        // readNow can run again after an invalidation, but the first-read signal goes out once.
        if (!m_read) {
            m_read = true;
            Q_EMIT firstReadFinished();
        }
    });
}

void AtspiScreenReaderStatus::propertiesChanged(const QString &interface, const QVariantMap &changed,
                                                const QStringList &invalidated)
{
    if (interface != kStatusInterface)
        return;
    // The signal may carry the new value or merely name the property as invalidated; the second
    // case needs a fresh read.
    if (changed.contains(kProperty))
        setRunning(changed.value(kProperty).toBool());
    else if (invalidated.contains(kProperty))
        readNow();
}

void AtspiScreenReaderStatus::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    Q_EMIT runningChanged(running);
}
