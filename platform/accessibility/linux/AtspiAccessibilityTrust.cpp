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

AccessibilityLayer AtspiAccessibilityTrust::layer() const
{
    if (!m_connection.isConnected())
        return AccessibilityLayer::missing;
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Get"));
    get << kStatus << kEnabled;
    // A short wait: the answer decides where the shortcut goes, and a missing bus answers at once.
    const QDBusMessage reply = m_connection.call(get, QDBus::Block, 500);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // Nobody owns, or could be started to own, the accessibility bus's name: the desktop has
        // no accessibility service. Anything else (no answer in time) is a layer that is not on.
        static const QStringList absent = {QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
                                           QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
                                           QStringLiteral("org.freedesktop.DBus.Error.Spawn.ServiceNotFound"),
                                           QStringLiteral("org.freedesktop.DBus.Error.Spawn.ExecFailed")};
        return absent.contains(reply.errorName()) ? AccessibilityLayer::missing : AccessibilityLayer::off;
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return AccessibilityLayer::off;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool() ? AccessibilityLayer::on
                                                                                   : AccessibilityLayer::off;
}

void AtspiAccessibilityTrust::requestTrust()
{
    m_requested = true;
    if (!m_connection.isConnected())
        return;
    QDBusMessage set = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Set"));
    set << kStatus << kEnabled << QVariant::fromValue(QDBusVariant(true));
    m_connection.asyncCall(set);
}
