/*
 * Shows a notification through two blocking calls on the session bus: the first asks what the
 * service can render, the second sends the notice in the matching form. Each call has its own
 * bound, so a silent service can hold the caller for about four seconds.
 */
#include "platform/notifications/DesktopNotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// A start that ends waits no longer than this for each answer.
constexpr int kAnswerTimeoutMs = 2000;

// A timeout or an absent service comes back as an error message, so callers check the reply's
// type.
QDBusMessage ask(const QDBusConnection &bus, const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, kAnswerTimeoutMs);
}

} // namespace

namespace DesktopNotice {

bool show(const QString &title, const QString &body)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // A service that reads markup in the body would take a path's "<" or "&" for it.
    const QDBusMessage capabilities = ask(bus, QStringLiteral("GetCapabilities"));
    // A failed query counts as no markup, and the notice is still tried. With markup, "a<b" is
    // sent as "a&lt;b".
    const bool markup = capabilities.type() == QDBusMessage::ReplyMessage && !capabilities.arguments().isEmpty()
        && capabilities.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("ai.velor.mac"));
    // The hint must travel as a D-Bus byte; a plain int would have another type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1))); // normal
    const QDBusMessage reply = ask(bus, QStringLiteral("Notify"),
                                   {QStringLiteral("Velor"), 0u, QStringLiteral("ai.velor.mac"), title,
                                    markup ? body.toHtmlEscaped() : body, QStringList(), hints, -1});
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace DesktopNotice
