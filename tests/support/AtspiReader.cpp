/*
 * Reads an element's name, role, states, parent and children through blocking D-Bus calls to the
 * program that owns it. The other methods go through call() and turn an error or an empty reply
 * into an empty value, 0 or no node, so a caller cannot tell a failure from an answer that really
 * is empty. The connection is borrowed by reference and must outlive the reader.
 */
#include "support/AtspiReader.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>

QDBusMessage AtspiReader::call(const AtspiNode &node, const QString &interface, const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
    message.setArguments(arguments);
    // QDBus::Block runs no event loop while it waits, so the caller's slots are not entered again
    // in the meantime. A timeout comes back as an error message, which the callers notice by its
    // type.
    return m_bus.call(message, QDBus::Block, 5000);
}

QString AtspiReader::property(const AtspiNode &node, const char *name)
{
    const QDBusMessage reply = call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {QStringLiteral("org.a11y.atspi.Accessible"), QString::fromLatin1(name)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Get wraps the property in a variant, which has to be unwrapped before the value can be read
    // as text.
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
}

quint32 AtspiReader::role(const AtspiNode &node)
{
    const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRole"));
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() ? reply.arguments().constFirst().toUInt() : 0;
}

uint AtspiReader::stateWord(const AtspiNode &node)
{
    const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    const QList<uint> words = qdbus_cast<QList<uint>>(reply.arguments().constFirst());
    // Only states 0 to 31 are in this word; the later words are dropped.
    return words.isEmpty() ? 0 : words.constFirst();
}

std::optional<AtspiNode> AtspiReader::parent(const AtspiNode &node)
{
    const QDBusMessage reply = call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Parent")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QDBusArgument argument = reply.arguments().constFirst().value<QDBusVariant>().variant().value<QDBusArgument>();
    QString service;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> service >> path;
    argument.endStructure();
    // The null path is how AT-SPI says that there is no parent, and it ends a caller's climb.
    if (path.path().isEmpty() || path.path() == QLatin1String("/org/a11y/atspi/null"))
        return std::nullopt;
    return AtspiNode{service, path.path()};
}

QList<AtspiNode> AtspiReader::children(const AtspiNode &node)
{
    const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
    QList<AtspiNode> nodes;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return nodes;
    const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        // The service is taken from the reply and not from `node`, because a child may belong to
        // another program on the bus.
        QString service;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> service >> path;
        argument.endStructure();
        nodes.append({service, path.path()});
    }
    argument.endArray();
    return nodes;
}
