/*
 * Keeps a colour scheme in step with a desktop portal setting. The asynchronous first read and the
 * later change signals both feed apply, which strips the variant wrapping, maps the number to a
 * scheme and signals only when the result differs from the stored one.
 */
#include "platform/appearance/linux/PortalColorScheme.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

// Read() wraps the value in a second variant; ReadOne() does not. Unwrap whatever is there.
QVariant unwrap(QVariant value)
{
    // A uint 1 inside two variants is bare after two passes, and the third finds nothing to strip
    // and stops. The limit also bounds the work on deeper nesting.
    for (int depth = 0; depth < 3; ++depth) {
        if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
            value = value.value<QDBusVariant>().variant();
            continue;
        }
        // A nested value can arrive still marshalled. Only a variant is extracted here; any other
        // type is left as it is.
        if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            const auto argument = value.value<QDBusArgument>();
            if (argument.currentType() == QDBusArgument::VariantType) {
                QDBusVariant inner;
                argument >> inner;
                value = inner.variant();
                continue;
            }
        }
        break;
    }
    return value;
}

} // namespace

PortalColorScheme::PortalColorScheme(QDBusConnection connection, QObject *parent)
    : ColorSchemeSource(parent), m_connection(std::move(connection))
{
    if (!m_connection.isConnected())
        return;
    // Subscribing before the read keeps a change made in between from being lost. If it fails, the
    // read still supplies the starting value.
    const bool following = m_connection.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                                                 SLOT(settingChanged(QDBusMessage)));
    if (!following)
        qWarning("PortalColorScheme: cannot follow the portal's SettingChanged");
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << kNamespace << kKey;
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        // An error or empty reply leaves the scheme as it was.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            apply(reply.arguments().constFirst());
    });
}

ColorSchemeSource::Scheme PortalColorScheme::schemeFromValue(uint value)
{
    switch (value) {
    case 1:
        return Scheme::dark;
    case 2:
        return Scheme::light;
    default:
        return Scheme::noPreference;
    }
}

void PortalColorScheme::settingChanged(const QDBusMessage &message)
{
    // (namespace, key, value)
    const QVariantList arguments = message.arguments();
    // The portal sends this signal for other settings too, so namespace and key must both match.
    if (arguments.size() == 3 && arguments.at(0).toString() == kNamespace && arguments.at(1).toString() == kKey)
        apply(arguments.at(2));
}

void PortalColorScheme::apply(const QVariant &raw)
{
    const QVariant value = unwrap(raw);
    bool ok = false;
    const uint number = value.toUInt(&ok);
    // A value that is not a number counts as no preference, even if dark or light was stored
    // before.
    const Scheme scheme = ok ? schemeFromValue(number) : Scheme::noPreference;
    // A first read of 0 is silent, since the stored scheme already starts as no preference.
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    Q_EMIT schemeChanged();
}
