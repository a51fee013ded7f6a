/*
 * Gets a position from GeoClue over D-Bus and works out whether location is available.
 * requestLocation() starts a chain of asynchronous calls: obtain a client, subscribe to it, set
 * its properties, start it; locationUpdated() then reads the reported location object. finish()
 * stops the client and emits the result, and refuse() adds the change of authorisation to it.
 * m_client holds the client's path from the GetClient answer until finish(). denialCause() works
 * apart from this chain, with blocking calls to the bus and a look at GNOME's setting.
 */
#include "platform/location/linux/GeoClueLocationService.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

#include <atomic>

// GLib names a structure member "signals", which Qt defines as a keyword.
#undef signals
#include <gio/gio.h>

namespace {

std::atomic<LocationService *> installed{nullptr};

const QString kService = QStringLiteral("org.freedesktop.GeoClue2");
const QString kManagerPath = QStringLiteral("/org/freedesktop/GeoClue2/Manager");
const QString kManagerInterface = QStringLiteral("org.freedesktop.GeoClue2.Manager");
const QString kClientInterface = QStringLiteral("org.freedesktop.GeoClue2.Client");
const QString kLocationInterface = QStringLiteral("org.freedesktop.GeoClue2.Location");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kDesktopId = QStringLiteral("ai.velor.mac");

QDBusMessage call(const QString &path, const QString &interface, const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    return message;
}

// Set takes its value as a D-Bus variant; without the QDBusVariant wrapper a bare string or number
// would be sent and the signature would not match.
QDBusMessage setClientProperty(const QString &path, const QString &name, const QVariant &value)
{
    return call(path, kProperties, QStringLiteral("Set"), {kClientInterface, name, QVariant::fromValue(QDBusVariant(value))});
}

// Runs `done` with the reply on the GUI thread.
template<typename Done>
void whenAnswered(QDBusConnection &bus, const QDBusMessage &message, QObject *context, Done done)
{
    // The context is both parent and receiver: if it is destroyed, the watcher goes with it and
    // the callback is not run. No reply within 10 seconds arrives as an error.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 10'000), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, done] {
        watcher->deleteLater();
        done(QDBusPendingReply<>(*watcher));
    });
}

} // namespace

LocationService &LocationService::shared()
{
    if (LocationService *service = installed.load())
        return *service;
    // Held by pointer and not deleted here, so no destructor runs for it during static
    // destruction.
    static GeoClueLocationService *geoclue = new GeoClueLocationService();
    return *geoclue;
}

void LocationService::setShared(LocationService *service)
{
    installed.store(service);
}

GeoClueLocationService::GeoClueLocationService(QDBusConnection bus, QObject *parent)
    : LocationService(parent), m_bus(std::move(bus))
{
}

bool GeoClueLocationService::serviceExists() const
{
    // Plain calls on the connection rather than its name interface: this runs on any thread.
    if (!m_bus.isConnected())
        return false;
    // An error or an empty reply becomes an invalid QVariant, which reads below as false or as an
    // empty list. Each call may block for 10 seconds, the two together for 20.
    const auto ask = [this](const QString &method, const QVariantList &arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                              QStringLiteral("/org/freedesktop/DBus"),
                                                              QStringLiteral("org.freedesktop.DBus"), method);
        message.setArguments(arguments);
        const QDBusMessage reply = m_bus.call(message, QDBus::Block, 10'000);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() ? reply.arguments().constFirst()
                                                                                          : QVariant();
    };
    // A running service is enough; otherwise the bus is asked whether it could start one on
    // demand. Neither question starts it.
    if (ask(QStringLiteral("NameHasOwner"), {kService}).toBool())
        return true;
    return ask(QStringLiteral("ListActivatableNames"), {}).toStringList().contains(kService);
}

bool GeoClueLocationService::servicesEnabled()
{
    return serviceExists();
}

bool GeoClueLocationService::gnomeSwitchedOff()
{
    // The variable can list several names, as in "ubuntu:GNOME", and one match is enough. Unset,
    // it gives an empty list and the switch is not consulted.
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (!desktops.contains(QStringLiteral("GNOME"), Qt::CaseInsensitive))
        return false;
    // Looked up first: g_settings_new() aborts the process on a schema it does not know. Made for
    // each read: this runs on any thread.
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    // TRUE searches the parent sources too. A missing schema or key counts as not switched off.
    GSettingsSchema *schema = source ? g_settings_schema_source_lookup(source, "org.gnome.system.location", TRUE) : nullptr;
    if (!schema)
        return false;
    bool off = false;
    // Reading a key that the schema lacks would abort the process as well.
    if (g_settings_schema_has_key(schema, "enabled")) {
        GSettings *settings = g_settings_new_full(schema, nullptr, nullptr);
        off = !g_settings_get_boolean(settings, "enabled");
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return off;
}

LocationService::Authorisation GeoClueLocationService::authorisation()
{
    return denialCause() == DenialCause::unknown ? Authorisation::authorisedAlways : Authorisation::denied;
}

LocationService::DenialCause GeoClueLocationService::denialCause()
{
    // The first cause that applies wins: with no service the answer is notInstalled, even if
    // GNOME's switch is off too. With none found, unknown is what authorisation() takes as
    // permission.
    if (!serviceExists())
        return DenialCause::notInstalled;
    if (gnomeSwitchedOff())
        return DenialCause::switchedOffOnDesktop;
    return m_refused ? DenialCause::refused : DenialCause::unknown;
}

void GeoClueLocationService::requestWhenInUseAuthorisation()
{
    // The answer is already known: tell whoever waits for it, as a later event.
    QMetaObject::invokeMethod(this, &LocationService::authorisationChanged, Qt::QueuedConnection);
}

void GeoClueLocationService::refuse()
{
    // Set before the signals go out, so a slot that asks authorisation() already gets denied.
    m_refused = true;
    finish(std::nullopt);
    Q_EMIT authorisationChanged();
}

void GeoClueLocationService::finish(const std::optional<GeoPosition> &position)
{
    m_bound.cancel();
    if (!m_client.isEmpty()) {
        m_bus.disconnect(kService, m_client, kClientInterface, QStringLiteral("LocationUpdated"), this,
                         SLOT(locationUpdated(QDBusObjectPath, QDBusObjectPath)));
        m_bus.asyncCall(call(m_client, kClientInterface, QStringLiteral("Stop")));
        // Cleared before the signals below, so a slot may call requestLocation() again at once
        // without being turned away.
        m_client.clear();
    }
    if (position)
        Q_EMIT positionsUpdated({*position});
    else
        Q_EMIT failed();
}

void GeoClueLocationService::requestLocation()
{
    if (!m_client.isEmpty())
        return; // one at a time
    // A successful Start promises no position, so this ends the wait for one on an open client.
    // finish() cancels it.
    m_bound = Scheduler::shared().after(kPositionBound, this, [this] {
        if (!m_client.isEmpty())
            finish(std::nullopt);
    });
    whenAnswered(m_bus, call(kManagerPath, kManagerInterface, QStringLiteral("GetClient")), this,
                 [this](const QDBusPendingReply<> &answer) {
                     const QDBusMessage reply = answer.reply();
                     if (answer.isError() || reply.arguments().isEmpty()) {
                         // An access denial changes the authorisation; a timeout or other error
                         // fails just this request.
                         if (answer.error().type() == QDBusError::AccessDenied)
                             refuse();
                         else
                             finish(std::nullopt);
                         return;
                     }
                     m_client = qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
                     // Subscribed before Start is sent, or a quick first update could be missed.
                     m_bus.connect(kService, m_client, kClientInterface, QStringLiteral("LocationUpdated"), this,
                                   SLOT(locationUpdated(QDBusObjectPath, QDBusObjectPath)));
                     m_bus.asyncCall(setClientProperty(m_client, QStringLiteral("DesktopId"), kDesktopId));
                     m_bus.asyncCall(setClientProperty(m_client, QStringLiteral("RequestedAccuracyLevel"), kCityAccuracy));
                     // Messages to one destination arrive in order: Start sees both properties.
                     whenAnswered(m_bus, call(m_client, kClientInterface, QStringLiteral("Start")), this,
                                  [this](const QDBusPendingReply<> &started) {
                                      // Success only means that the client was started; the
                                      // position comes through locationUpdated().
                                      if (!started.isError())
                                          return;
                                      if (started.error().type() == QDBusError::AccessDenied)
                                          refuse();
                                      else
                                          finish(std::nullopt);
                                  });
                 });
}

void GeoClueLocationService::locationUpdated(const QDBusObjectPath &, const QDBusObjectPath &current)
{
    if (m_client.isEmpty())
        return;
    whenAnswered(m_bus, call(current.path(), kProperties, QStringLiteral("GetAll"), {kLocationInterface}), this,
                 [this](const QDBusPendingReply<> &answer) {
                     // Checked again because finish() may have run while the GetAll answer was on
                     // its way; going on would emit a second result.
                     if (m_client.isEmpty())
                         return;
                     if (answer.isError() || answer.reply().arguments().isEmpty()) {
                         finish(std::nullopt);
                         return;
                     }
                     const QVariantMap values = qdbus_cast<QVariantMap>(answer.reply().arguments().constFirst());
                     bool latitudeOk = false;
                     bool longitudeOk = false;
                     const GeoPosition position{values.value(QStringLiteral("Latitude")).toDouble(&latitudeOk),
                                                values.value(QStringLiteral("Longitude")).toDouble(&longitudeOk)};
                     finish(latitudeOk && longitudeOk ? std::optional<GeoPosition>(position) : std::nullopt);
                 });
}
