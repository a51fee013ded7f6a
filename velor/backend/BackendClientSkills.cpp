// The skills and souls endpoints of the backend client.
#include "backend/BackendClient.h"

#include "backend/SoulDTO.h"
#include "backend/PathSegment.h"
#include "network/WireList.h"

namespace {

// The attribute makes Qt's network layer load from the server and skip any cached copy, so a list
// read right after an edit does not come back in its old state. The reads below call this; the
// writes do not.
void fresh(URLRequest &request)
{
    request.networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
}

// The id is a number, so its decimal text can be joined as it is: 42 gives "me/skills/42". Soul
// ids are text and take the longer way through soulPath.
QString skillPath(qint64 id)
{
    return QStringLiteral("me/skills/") + QString::number(id);
}

// The id is free text, so it goes through pathSegment first: a slash or question mark joined raw
// could change which path is addressed.
QString soulPath(const QString &id)
{
    return QStringLiteral("me/souls/") + pathSegment(id);
}

} // namespace

// Nothing is caught here: whatever the request or the decoder throws reaches the caller, and no
// empty list is put in its place.
QCoro::Task<QList<Skill>> BackendClient::fetchSkills()
{
    URLRequest request = authorizedRequest(QStringLiteral("me/skills"));
    fresh(request);
    request.timeoutInterval = 20;
    co_return co_await fetch<QList<Skill>>(std::move(request),
                                           [](const Json::Value &json) { return WireList::require<Skill>(json, "skills"); });
}

// The returned Skill is built from the object under "skill" in the answer, not from the payload,
// so the caller gets the skill as the server reports it.
QCoro::Task<Skill> BackendClient::createSkill(SkillPayload payload)
{
    URLRequest request = authorizedRequest(QStringLiteral("me/skills"), QByteArrayLiteral("POST"));
    request.timeoutInterval = 20;
    setJSONBody(request, payload.encode());
    // Creation accepts the whole 2xx range, so a 201 counts as success just as a 200 does.
    const Response answer = co_await fetchChecked(std::move(request), Success::any2xx);
    co_return decodeBody<Skill>(answer.body,
                                [](const Json::Value &json) { return Skill::decode(Json::require<Json::Value>(json, "skill")); });
}

// The stored skill is not handed back. A caller that needs the server's view has to call
// fetchSkills again.
QCoro::Task<> BackendClient::updateSkill(qint64 id, SkillPayload payload)
{
    URLRequest request = authorizedRequest(skillPath(id), QByteArrayLiteral("PUT"));
    request.timeoutInterval = 20;
    setJSONBody(request, payload.encode());
    co_await sendExpectingSuccess(std::move(request));
}

QCoro::Task<> BackendClient::deleteSkill(qint64 id)
{
    URLRequest request = authorizedRequest(skillPath(id), QByteArrayLiteral("DELETE"));
    request.timeoutInterval = 20;
    co_await sendExpectingSuccess(std::move(request));
}

QCoro::Task<> BackendClient::setSkillEnabled(qint64 id, bool enabled)
{
    URLRequest request = authorizedRequest(skillPath(id) + QStringLiteral("/enabled"), QByteArrayLiteral("POST"));
    request.timeoutInterval = 20;
    // The wanted state is sent, not a flip, so the same call made twice asks for the same end
    // state. The inner braces form a pair that starts with a string, which makes the value an
    // object: {"enabled":true}.
    setJSONBody(request, Json::Value{{"enabled", enabled}});
    co_await sendExpectingSuccess(std::move(request));
}

// The position in the list carries the order: ids 3, 1, 2 go out as {"ids":[3,1,2]}.
QCoro::Task<> BackendClient::reorderSkills(QList<qint64> ids)
{
    URLRequest request = authorizedRequest(QStringLiteral("me/skills/reorder"), QByteArrayLiteral("POST"));
    request.timeoutInterval = 20;
    // Made an array from the start, because a default value is null and an empty id list has to go
    // out as [].
    Json::Value list = Json::Value::array();
    for (qint64 id : ids)
        list.push_back(id);
    setJSONBody(request, Json::Value{{"ids", list}});
    co_await sendExpectingSuccess(std::move(request));
}

namespace {

// Shared by the two list reads below, which differ in path and kind. The path is taken by value,
// so the coroutine owns its copy while the request runs.
QCoro::Task<QList<Soul>> fetchSouls(BackendClient &client, QString path, bool isPreset)
{
    URLRequest request = client.authorizedRequest(path);
    fresh(request);
    request.timeoutInterval = 20;
    const QList<SoulDTO> list = co_await client.fetch<QList<SoulDTO>>(
        std::move(request), [](const Json::Value &json) { return WireList::require<SoulDTO>(json, "souls"); });
    QList<Soul> souls;
    souls.reserve(list.size());
    for (const SoulDTO &dto : list)
        souls.append(dto.soul(isPreset)); // the list says which kind; an "isPreset" in the answer is not read
    co_return souls;
}

} // namespace

// The soul writes below go to paths under me/souls, so the presets are only read from here.
QCoro::Task<QList<Soul>> BackendClient::fetchSystemSouls()
{
    co_return co_await fetchSouls(*this, QStringLiteral("me/system-souls"), true);
}

QCoro::Task<QList<Soul>> BackendClient::fetchCustomSouls()
{
    co_return co_await fetchSouls(*this, QStringLiteral("me/souls"), false);
}

// The soul passes through SoulDTO, the same wire form the list reads decode. Nothing comes back,
// so the stored entry is seen through fetchCustomSouls.
QCoro::Task<> BackendClient::createSoul(Soul soul)
{
    URLRequest request = authorizedRequest(QStringLiteral("me/souls"), QByteArrayLiteral("POST"));
    request.timeoutInterval = 20;
    setJSONBody(request, SoulDTO::from(soul).encode());
    co_await sendExpectingSuccess(std::move(request));
}

// The soul's own id picks the path, so it must be the id of the entry to replace.
QCoro::Task<> BackendClient::updateSoul(Soul soul)
{
    URLRequest request = authorizedRequest(soulPath(soul.id), QByteArrayLiteral("PUT"));
    request.timeoutInterval = 20;
    setJSONBody(request, SoulDTO::from(soul).encode());
    co_await sendExpectingSuccess(std::move(request));
}

QCoro::Task<> BackendClient::deleteSoul(QString id)
{
    URLRequest request = authorizedRequest(soulPath(id), QByteArrayLiteral("DELETE"));
    request.timeoutInterval = 20;
    co_await sendExpectingSuccess(std::move(request));
}

// None means that the answer names no soul. A failed request throws instead, so the two cases stay
// apart.
QCoro::Task<std::optional<QString>> BackendClient::fetchActiveSoul()
{
    URLRequest request = authorizedRequest(QStringLiteral("me/active-soul"));
    fresh(request);
    request.timeoutInterval = 20;
    co_return co_await fetch<std::optional<QString>>(
        std::move(request), [](const Json::Value &json) { return Json::optional<QString>(json, "soulId"); });
}

QCoro::Task<> BackendClient::setActiveSoul(std::optional<QString> id)
{
    URLRequest request = authorizedRequest(QStringLiteral("me/active-soul"), QByteArrayLiteral("PUT"));
    request.timeoutInterval = 20;
    // No id is sent as null: the server then stores no active persona either.
    setJSONBody(request, Json::Value{{"soulId", id ? Json::Value(Json::utf8(*id)) : Json::Value(nullptr)}});
    co_await sendExpectingSuccess(std::move(request));
}

// None and an empty list differ: an answer without "ids" gives none, while "ids":[] gives an empty
// order.
QCoro::Task<std::optional<QStringList>> BackendClient::fetchPresetOrder()
{
    URLRequest request = authorizedRequest(QStringLiteral("me/preset-order"));
    fresh(request);
    request.timeoutInterval = 20;
    co_return co_await fetch<std::optional<QStringList>>(
        std::move(request), [](const Json::Value &json) { return Json::optional<QStringList>(json, "ids"); });
}
