/*
 * Carries revision numbers between three forms: the server's JSON body, the notification that
 * tells observers about them, and the ledger kept in the preferences. A body goes through decode()
 * into a queued notification, and fromSeenNotification() turns that back into typed revisions.
 * Both of these readers keep only names that match a kind, while the ledger holds its names as
 * plain text. The ledger's load() answers unreadable data with an empty ledger, so callers need no
 * error path.
 */
#include "sync/UserDataRevs.h"

#include "core/Json.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/preferences/Preferences.h"

#include <QCoreApplication>
#include <QVariantMap>

std::optional<UserDataRevs> UserDataRevs::decode(const QByteArray &body)
{
    const auto json = Json::parse(body);
    if (!json || !json->is_object())
        return std::nullopt;
    const auto revs = Json::lenient<Json::Value>(*json, "dataRevs");
    if (!revs || !revs->is_object())
        return std::nullopt;
    UserDataRevs result;
    for (auto it = revs->begin(); it != revs->end(); ++it) {
        const auto revision = Json::as<qint64>(it.value()); // a Boolean is not a number here
        const auto kind = UserDataKinds::fromRawValue(QString::fromStdString(it.key()));
        // A bad member is skipped on its own: {"settings": 4, "skills": -1, "other": 2} yields
        // settings 4 alone.
        if (revision && kind && *revision >= 0)
            result.values[*kind] = *revision;
    }
    return result;
}

void UserDataRevs::postSeen(const QByteArray &body)
{
    const auto revs = decode(body);
    if (!revs)
        return;
    // Built before queuing and captured by value, so the posted lambda needs neither `body` nor
    // `revs` after this call has returned.
    QVariantMap map;
    for (const auto &[kind, revision] : revs->values)
        map.insert(UserDataKinds::rawValue(kind), revision);
    const QVariantMap userInfo{{QStringLiteral("revs"), map}};
    // Always queued, also from the GUI thread: observers never run inside the caller's step.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [userInfo] { NotificationCenter::defaultCenter().post(seenNotification, nullptr, userInfo); },
        Qt::QueuedConnection);
}

std::optional<UserDataRevs> UserDataRevs::fromSeenNotification(const Notification &notification)
{
    const QVariant revs = notification.userInfo.value(QStringLiteral("revs"));
    if (revs.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    UserDataRevs result;
    const QVariantMap map = revs.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        // Tests the stored type instead of attempting a conversion, because toLongLong() would
        // also accept a Boolean, a double or the text "7".
        switch (it.value().typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
            break;
        default:
            return std::nullopt; // one value that is no integer spoils the notification
        }
        const qint64 revision = it.value().toLongLong();
        if (const auto kind = UserDataKinds::fromRawValue(it.key()); kind && revision >= 0)
            result.values[*kind] = revision;
    }
    return result;
}

void UserDataRevs::postDidRefresh(UserDataKind kind)
{
    NotificationCenter::defaultCenter().post(didRefreshNotification, nullptr,
                                             {{QStringLiteral("kind"), UserDataKinds::rawValue(kind)}});
}

UserDataRevs::Ledger UserDataRevs::Store::load() const
{
    if (!defaults)
        return {};
    const auto data = defaults->dataValue(key);
    if (!data)
        return {};
    const auto json = Json::parse(*data);
    if (!json || !json->is_object())
        return {};
    const auto handled = json->find("handled");
    if (handled == json->end() || !handled->is_object())
        return {};
    Ledger ledger;
    for (auto it = handled->begin(); it != handled->end(); ++it) {
        const auto revision = Json::as<qint64>(it.value());
        if (!revision)
            return {}; // a handled map that does not decode as a whole
        // Stored without matching it to a kind, so an unfamiliar name survives a load followed by
        // a save.
        ledger.handled[QString::fromStdString(it.key())] = *revision;
    }
    // Missing and null both leave `account` unset. That differs from every signed-in scope, so the
    // sync engine's next pass starts a fresh ledger.
    if (const auto account = json->find("account"); account != json->end() && !account->is_null()) {
        if (!account->is_string())
            return {};
        ledger.account = QString::fromStdString(account->get<std::string>());
    }
    return ledger;
}

void UserDataRevs::Store::save(const Ledger &ledger) const
{
    if (!defaults)
        return;
    Json::Value handled = Json::Value::object();
    for (const auto &[kind, revision] : ledger.handled)
        handled[kind.toStdString()] = revision;
    Json::Value json{{"handled", handled}};
    if (ledger.account)
        json["account"] = ledger.account->toStdString();
    defaults->setValue(key, PreferenceValue(QByteArray::fromStdString(json.dump())));
    defaults->flush();
}
