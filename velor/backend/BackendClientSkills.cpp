// The skills and souls endpoints of the backend client.
#include "backend/MacBackendClient.h"

#include "backend/MacSoulDTO.h"
#include "backend/PathSegment.h"
#include "network/WireList.h"

namespace {

void fresh(URLRequest &request)
{
    request.networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
}

QString skillPath(qint64 id)
{
    return QStringLiteral("me/skills/") + QString::number(id);
}

QString soulPath(const QString &id)
{
    return QStringLiteral("me/souls/") + pathSegment(id);
}

} // namespace

QCoro::Task<QList<Skill>> MacBackendClient::fetchSkills()
{
    URLRequest request = authorizedRequest(QStringLiteral("me/skills"));
    fresh(request);
    request.timeoutInterval = 20;
    co_return co_await fetch<QList<Skill>>(std::move(request),
                                           [](const Json::Value &json) { return WireList::require<Skill>(json, "skills"); });
}

QCoro::Task<Skill> MacBackendClient::createSkill(MacSkillPayload payload)
{
    URLRequest request = authorizedRequest(QStringLiteral("me/skills"), QByteArrayLiteral("POST"));
    request.timeoutInterval = 20;
    setJSONBody(request, payload.encode());
    const Response answer = co_await fetchChecked(std::move(request), Success::any2xx);
    co_return decodeBody<Skill>(answer.body,
                                [](const Json::Value &json) { return Skill::decode(Json::require<Json::Value>(json, "skill")); });
}

QCoro::Task<> MacBackendClient::updateSkill(qint64 id, MacSkillPayload payload)
{
    URLRequest request = authorizedRequest(skillPath(id), QByteArrayLiteral("PUT"));
    request.timeoutInterval = 20;
    setJSONBody(request, payload.encode());
    co_await sendExpectingSuccess(std::move(request));
}

QCoro::Task<> MacBackendClient::deleteSkill(qint64 id)
{
    URLRequest request = authorizedRequest(skillPath(id), QByteArrayLiteral("DELETE"));
    request.timeoutInterval = 20;
    co_await sendExpectingSuccess(std::move(request));
}

QCoro::Task<> MacBackendClient::setSkillEnabled(qint64 id, bool enabled)
{
    URLRequest request = authorizedRequest(skillPath(id) + QStringLiteral("/enabled"), QByteArrayLiteral("POST"));
    request.timeoutInterval = 20;
    setJSONBody(request, Json::Value{{"enabled", enabled}});
    co_await sendExpectingSuccess(std::move(request));
}

QCoro::Task<> MacBackendClient::reorderSkills(QList<qint64> ids)
{
    URLRequest request = authorizedRequest(QStringLiteral("me/skills/reorder"), QByteArrayLiteral("POST"));
    request.timeoutInterval = 20;
    Json::Value list = Json::Value::array();
    for (qint64 id : ids)
        list.push_back(id);
    setJSONBody(request, Json::Value{{"ids", list}});
    co_await sendExpectingSuccess(std::move(request));
}

namespace {

QCoro::Task<QList<Soul>> fetchSouls(MacBackendClient &client, QString path, bool isPreset)
{
    URLRequest request = client.authorizedRequest(path);
    fresh(request);
    request.timeoutInterval = 20;
    const QList<MacSoulDTO> list = co_await client.fetch<QList<MacSoulDTO>>(
        std::move(request), [](const Json::Value &json) { return WireList::require<MacSoulDTO>(json, "souls"); });
    QList<Soul> souls;
    souls.reserve(list.size());
    for (const MacSoulDTO &dto : list)
        souls.append(dto.soul(isPreset)); // the list says which kind; an "isPreset" in the answer is not read
    co_return souls;
}

} // namespace

QCoro::Task<QList<Soul>> MacBackendClient::fetchSystemSouls()
{
    co_return co_await fetchSouls(*this, QStringLiteral("me/system-souls"), true);
}

QCoro::Task<QList<Soul>> MacBackendClient::fetchCustomSouls()
{
    co_return co_await fetchSouls(*this, QStringLiteral("me/souls"), false);
}

QCoro::Task<> MacBackendClient::createSoul(Soul soul)
{
    URLRequest request = authorizedRequest(QStringLiteral("me/souls"), QByteArrayLiteral("POST"));
    request.timeoutInterval = 20;
    setJSONBody(request, MacSoulDTO::from(soul).encode());
    co_await sendExpectingSuccess(std::move(request));
}

QCoro::Task<> MacBackendClient::updateSoul(Soul soul)
{
    URLRequest request = authorizedRequest(soulPath(soul.id), QByteArrayLiteral("PUT"));
    request.timeoutInterval = 20;
    setJSONBody(request, MacSoulDTO::from(soul).encode());
    co_await sendExpectingSuccess(std::move(request));
}

QCoro::Task<> MacBackendClient::deleteSoul(QString id)
{
    URLRequest request = authorizedRequest(soulPath(id), QByteArrayLiteral("DELETE"));
    request.timeoutInterval = 20;
    co_await sendExpectingSuccess(std::move(request));
}

QCoro::Task<std::optional<QString>> MacBackendClient::fetchActiveSoul()
{
    URLRequest request = authorizedRequest(QStringLiteral("me/active-soul"));
    fresh(request);
    request.timeoutInterval = 20;
    co_return co_await fetch<std::optional<QString>>(
        std::move(request), [](const Json::Value &json) { return Json::optional<QString>(json, "soulId"); });
}

QCoro::Task<> MacBackendClient::setActiveSoul(std::optional<QString> id)
{
    URLRequest request = authorizedRequest(QStringLiteral("me/active-soul"), QByteArrayLiteral("PUT"));
    request.timeoutInterval = 20;
    // No id is sent as null: the server then stores no active persona either.
    setJSONBody(request, Json::Value{{"soulId", id ? Json::Value(Json::utf8(*id)) : Json::Value(nullptr)}});
    co_await sendExpectingSuccess(std::move(request));
}

QCoro::Task<std::optional<QStringList>> MacBackendClient::fetchPresetOrder()
{
    URLRequest request = authorizedRequest(QStringLiteral("me/preset-order"));
    fresh(request);
    request.timeoutInterval = 20;
    co_return co_await fetch<std::optional<QStringList>>(
        std::move(request), [](const Json::Value &json) { return Json::optional<QStringList>(json, "ids"); });
}
