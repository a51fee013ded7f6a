/*
 * Subscribes to the state-change and focus signals on an accessibility bus, turns each one into an
 * Event, and lets a test search what has arrived. listen() has to succeed first; after that the
 * bus delivers signals to stateChanged() and focused(), which both hand over to record(). That
 * method asks the sending program for the element's details through an AtspiReader on the same
 * connection and appends the result to m_events. The list only grows, so a caller notes count()
 * before an action and passes it as `from` to see later events only.
 */
#include "support/AccessibilityEvents.h"

#include "support/AtspiReader.h"

#include <QDBusMessage>
#include <QUuid>
#include <QtTest>

namespace {

constexpr quint32 kApplication = 75; // ATSPI_ROLE_APPLICATION
constexpr quint32 kLabel = 29;       // ATSPI_ROLE_LABEL
constexpr quint32 kHeading = 83;     // ATSPI_ROLE_HEADING
constexpr quint32 kStatic = 116;     // ATSPI_ROLE_STATIC
// This and kShowing are bit positions in the first 32-bit word of a state set, not masks, so they
// are tested as 1u << n. A state numbered 32 or above could not be tested this way.
constexpr uint kActive = 1;          // ATSPI_STATE_ACTIVE
constexpr uint kShowing = 25;        // ATSPI_STATE_SHOWING

using Node = AtspiNode;

// The names of the texts shown within `node`, as a reader reads them out with a dialog.
void shownTexts(AtspiReader &reader, const Node &node, QStringList &texts, int depth = 0)
{
    // The tree comes from another process, so the depth is bounded: a node that listed one of its
    // ancestors as a child would otherwise recurse without end.
    if (depth > 32)
        return;
    for (const Node &child : reader.children(node)) {
        // A child that is not showing is skipped with its whole subtree. So is one whose GetState
        // call failed, since stateWord() gives 0 then.
        if ((reader.stateWord(child) & (1u << kShowing)) == 0)
            continue;
        const quint32 kind = reader.role(child);
        if (kind == kLabel || kind == kStatic || kind == kHeading) {
            if (const QString name = reader.property(child, "Name"); !name.isEmpty())
                texts << name;
        }
        // Containers add no name of their own but are still searched, so the texts come out depth
        // first, a parent's before its children's.
        shownTexts(reader, child, texts, depth + 1);
    }
}

} // namespace

QString AccessibilityEvents::Event::heard() const
{
    QStringList parts{name, description};
    for (const Around &element : around)
        parts << element.name << element.description << element.texts;
    // Elements without a name or description leave empty strings, which would show as doubled
    // spaces: "Saved", "" and "Velor" join to "Saved Velor".
    parts.removeAll(QString());
    return parts.join(QLatin1Char(' '));
}

bool AccessibilityEvents::Event::isFocus() const
{
    // Focus can arrive as either of two signals. A "focused" change with detail 0 is the loss of
    // focus and does not count, while record() gets the plain "focus" event with a fixed detail of
    // 1.
    return state == QLatin1String("focus") || (state == QLatin1String("focused") && detail == 1);
}

// The name carries a fresh UUID because connectToBus() gives back the existing connection when a
// name is already taken, and two instances would then share one. m_name has to stay declared
// before m_bus, which is initialised from it.
AccessibilityEvents::AccessibilityEvents(const QString &address)
    : m_name(QStringLiteral("accessibility-events-") + QUuid::createUuid().toString(QUuid::Id128))
    , m_bus(QDBusConnection::connectToBus(address, m_name))
{
}

AccessibilityEvents::~AccessibilityEvents() { QDBusConnection::disconnectFromBus(m_name); }

bool AccessibilityEvents::listen()
{
    // The empty service and path match signals from any program and any element. Both
    // subscriptions are in place before the registry is told, so nothing sent in answer to the
    // registration is missed.
    if (!m_bus.isConnected()
        || !m_bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"), this,
                          SLOT(stateChanged(QDBusMessage)))
        || !m_bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Focus"), QStringLiteral("Focus"), this,
                          SLOT(focused(QDBusMessage))))
        return false;
    // State changes, focus events and windows' activation (which Qt reports as their "active" state).
    for (const QString &event : {QStringLiteral("object:state-changed:"), QStringLiteral("focus:"), QStringLiteral("window:")}) {
        QDBusMessage registration = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
                                                                   QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        registration.setArguments({event});
        // Blocks for up to 10 s for each event class; an error reply or a timeout makes listen()
        // fail.
        if (m_bus.call(registration, QDBus::Block, 10'000).type() != QDBusMessage::ReplyMessage)
            return false;
    }
    return true;
}

std::optional<AccessibilityEvents::Event> AccessibilityEvents::waitFor(qsizetype from, const std::function<bool(const Event &)> &match,
                                                                       int timeoutMs)
{
    std::optional<Event> found;
    (void)QTest::qWaitFor([&] {
        // qWaitFor() runs the event loop between tries, and that is when the slots add to
        // m_events. Each try starts again at `from`, so `match` may see the same event several
        // times and should depend on the event alone.
        for (qsizetype i = from; i < m_events.size(); ++i) {
            if (match(m_events.at(i))) {
                found = m_events.at(i);
                return true;
            }
        }
        return false;
    }, timeoutMs);
    return found;
}

std::optional<QString> AccessibilityEvents::nextFocus(qsizetype from, const QString &sender)
{
    // Unlike isFocus(), this takes only the "focused" state change. A focused element without a
    // name gives an empty string, which is not the same as no value at the timeout.
    const std::optional<Event> focused = waitFor(from, [&](const Event &e) {
        return e.state == QLatin1String("focused") && e.detail == 1 && e.sender == sender;
    });
    return focused ? std::optional(focused->name) : std::nullopt;
}

std::optional<AccessibilityEvents::Event> AccessibilityEvents::notification(qsizetype from, const QString &sender, const QString &name)
{
    return waitFor(from, [&](const Event &e) {
        return e.state == QLatin1String("showing") && e.detail == 1 && e.role == kNotification && e.sender == sender && e.name == name;
    });
}

QString AccessibilityEvents::describe(qsizetype from) const
{
    QStringList lines;
    for (const Event &event : m_events.mid(from)) {
        lines << QStringLiteral("%1=%2 \"%3\" role=%4 window=\"%5\"%6 heard=\"%7\"")
                     .arg(event.state)
                     .arg(event.detail)
                     .arg(event.name)
                     .arg(event.role)
                     .arg(event.windowName, event.windowActive ? QStringLiteral(" (active)") : QString(), event.heard());
    }
    return lines.mid(std::max<qsizetype>(0, lines.size() - 40)).join(QLatin1Char('\n'));
}

void AccessibilityEvents::stateChanged(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    record(message, arguments.at(0).toString(), arguments.at(1).toInt());
}

void AccessibilityEvents::focused(const QDBusMessage &message) { record(message, QStringLiteral("focus"), 1); }

void AccessibilityEvents::record(const QDBusMessage &message, const QString &state, int detail)
{
    // Each read below is a blocking call to the sending program. If the element is already gone,
    // its strings are empty and its role is 0, but the event is still recorded.
    AtspiReader reader(m_bus);
    const Node source{message.service(), message.path()};
    Event event;
    event.sender = message.service();
    event.path = message.path();
    event.state = state;
    event.detail = detail;
    event.name = reader.property(source, "Name");
    event.description = reader.property(source, "Description");
    event.role = reader.role(source);
    // Up to the window: the element whose parent is the application.
    std::optional<Node> at = reader.role(source) == kApplication ? std::nullopt : std::optional(source);
    // The bound stops a climb through parent links that form a loop. For a label in a group in a
    // window, the first step records the group, the second meets the window and leaves it out of
    // `around`, and the third meets the application and reads the window's name and active state.
    for (int depth = 0; at && depth < 64; ++depth) {
        const std::optional<Node> up = reader.parent(*at);
        if (!up)
            break;
        if (reader.role(*up) == kApplication) {
            event.windowName = at->path == source.path ? event.name : reader.property(*at, "Name");
            event.windowActive = (reader.stateWord(*at) & (1u << kActive)) != 0;
            break;
        }
        Around element;
        element.name = reader.property(*up, "Name");
        element.description = reader.property(*up, "Description");
        element.role = reader.role(*up);
        // Collecting texts takes several calls for each node of the subtree, so only dialogs and
        // alerts are searched.
        if (element.role == kDialog || element.role == kAlert)
            shownTexts(reader, *up, element.texts);
        // The window itself is not told with the element.
        if (const std::optional<Node> above = reader.parent(*up); above && reader.role(*above) != kApplication)
            event.around << element;
        at = up;
    }
    m_events.append(event);
}
