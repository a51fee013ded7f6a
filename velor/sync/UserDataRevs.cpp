#include "sync/UserDataRevs.h"

#include "core/Json.h"

#include "platform/notifications/NotificationCenter.h"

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
