#include "account/MacStoredToken.h"

#include <cmath>

QString rawValue(MacLoginMethod method)
{
    switch (method) {
    case MacLoginMethod::apple:
        return QStringLiteral("apple");
    case MacLoginMethod::email:
        return QStringLiteral("email");
    case MacLoginMethod::phone:
        return QStringLiteral("phone");
    case MacLoginMethod::google:
        return QStringLiteral("google");
    }
    return {};
}

std::optional<MacLoginMethod> macLoginMethod(const QString &raw)
{
    for (MacLoginMethod method : {MacLoginMethod::apple, MacLoginMethod::email, MacLoginMethod::phone, MacLoginMethod::google}) {
        if (rawValue(method) == raw)
            return method;
    }
    return std::nullopt;
}

Json::Value MacStoredToken::toJson() const
{
    if (!std::isfinite(expiresAt))
        throw MacStoredTokenEncodingError();
    Json::Value object = Json::Value::object();
    object["token"] = Json::utf8(token);
    object["expiresAt"] = expiresAt;
    if (email)
        object["email"] = Json::utf8(*email);
    if (phone)
        object["phone"] = Json::utf8(*phone);
    if (requestedEmailScope)
        object["requestedEmailScope"] = *requestedEmailScope;
    if (loginMethod)
        object["loginMethod"] = Json::utf8(rawValue(*loginMethod));
    return object;
}

QByteArray MacStoredToken::encoded() const { return Json::encode(toJson()); }

MacStoredToken MacStoredToken::fromJson(const Json::Value &object)
{
    MacStoredToken record;
    record.token = Json::require<QString>(object, "token");
    record.expiresAt = Json::require<double>(object, "expiresAt");
    record.email = Json::optional<QString>(object, "email");
    record.phone = Json::optional<QString>(object, "phone");
    record.requestedEmailScope = Json::optional<bool>(object, "requestedEmailScope");
    if (const auto method = Json::optional<QString>(object, "loginMethod")) {
        record.loginMethod = macLoginMethod(*method);
        if (!record.loginMethod)
            throw Json::DecodingError(Json::DecodingError::Kind::dataCorrupted, "loginMethod");
    }
    return record;
}

MacStoredToken MacStoredToken::decode(const QByteArray &bytes) { return fromJson(Json::parseOrThrow(bytes)); }
