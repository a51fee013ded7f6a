/*
 * Turns a dotted name into the path, interface and member of a D-Bus signal and sends it without
 * waiting for a receiver. A name that cannot be split this way is logged and dropped; without a
 * connected bus a valid one is dropped silently.
 */
#include "platform/notifications/linux/DBusCrossProcessNotifier.h"

#include <QDBusMessage>
#include <QLoggingCategory>
#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcCrossProcess, "ai.velor.mac.notifications", QtWarningMsg)

DBusCrossProcessNotifier::DBusCrossProcessNotifier(QDBusConnection connection)
    : m_connection(std::move(connection))
{
}

std::optional<DBusCrossProcessNotifier::Address> DBusCrossProcessNotifier::address(const QString &name)
{
    // D-Bus names: elements of [A-Za-z0-9_] not starting with a digit; an interface has two or more.
    static const QRegularExpression element(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    const QStringList parts = name.split(QLatin1Char('.'));
    // The interface takes at least two parts and the member one: "a.b.c" gives "/a/b", "a.b" and
    // "c", while "a.b" is refused.
    if (parts.size() < 3)
        return std::nullopt;
    // An empty part, as in "a..b", fails too, since the pattern needs one character.
    for (const QString &part : parts) {
        if (!element.match(part).hasMatch())
            return std::nullopt;
    }
    const QStringList interfaceParts = parts.mid(0, parts.size() - 1);
    return Address{QLatin1Char('/') + interfaceParts.join(QLatin1Char('/')), interfaceParts.join(QLatin1Char('.')),
                   parts.last()};
}

void DBusCrossProcessNotifier::post(const QString &name)
{
    const auto target = address(name);
    if (!target) {
        qCWarning(lcCrossProcess) << "CROSS-PROCESS not a signal name:" << name;
        return;
    }
    if (!m_connection.isConnected())
        return;
    if (!m_connection.send(QDBusMessage::createSignal(target->path, target->interface, target->member)))
        qCWarning(lcCrossProcess) << "CROSS-PROCESS send failed:" << name << m_connection.lastError().message();
}
