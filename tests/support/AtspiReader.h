#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QVariantList>

#include <optional>

// An element of an accessibility tree: its application's bus name and its object path.
struct AtspiNode {
    QString service;
    QString path;
};

// Reads elements of the accessibility trees on a bus, as assistive technology does: each answer
// is waited for (5 s at most); an element that did not answer reads as empty.
class AtspiReader {
public:
    explicit AtspiReader(QDBusConnection &bus) : m_bus(bus) {}

    QDBusMessage call(const AtspiNode &node, const QString &interface, const QString &method, const QVariantList &arguments = {});
    // A property of org.a11y.atspi.Accessible as text ("Name", "Description").
    QString property(const AtspiNode &node, const char *name);
    quint32 role(const AtspiNode &node);
    // The first word of the element's state set.
    uint stateWord(const AtspiNode &node);
    std::optional<AtspiNode> parent(const AtspiNode &node);
    QList<AtspiNode> children(const AtspiNode &node);

private:
    QDBusConnection &m_bus;
};
