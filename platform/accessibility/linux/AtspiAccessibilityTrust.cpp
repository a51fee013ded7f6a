#include "platform/accessibility/linux/AtspiAccessibilityTrust.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>

namespace {
const QString kService = QStringLiteral("org.a11y.Bus");
const QString kPath = QStringLiteral("/org/a11y/bus");
const QString kStatus = QStringLiteral("org.a11y.Status");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kEnabled = QStringLiteral("IsEnabled");
} // namespace

AtspiAccessibilityTrust::AtspiAccessibilityTrust(QDBusConnection connection)
    : m_connection(std::move(connection))
{
}

bool AtspiAccessibilityTrust::isTrusted() const
{
    if (!m_connection.isConnected())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Get"));
    get << kStatus << kEnabled;
    // A short wait: the answer decides where the shortcut goes, and a missing bus answers at once.
    const QDBusMessage reply = m_connection.call(get, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

void AtspiAccessibilityTrust::requestTrust()
{
    if (!m_connection.isConnected())
        return;
    QDBusMessage set = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Set"));
    set << kStatus << kEnabled << QVariant::fromValue(QDBusVariant(true));
    m_connection.asyncCall(set);
}
