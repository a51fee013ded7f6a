/*
 * Turns a session record into JSON bytes and back. encoded() builds on toJson() and decode() on
 * fromJson(), so the key names in those two must match. The method names stand only in rawValue();
 * macLoginMethod() searches through it, which keeps both directions in agreement.
 */
#include "account/StoredToken.h"

#include <cmath>

QString rawValue(LoginMethod method)
{
    switch (method) {
    case LoginMethod::apple:
        return QStringLiteral("apple");
    case LoginMethod::email:
        return QStringLiteral("email");
    case LoginMethod::phone:
        return QStringLiteral("phone");
    case LoginMethod::google:
        return QStringLiteral("google");
    }
    return {};
}

std::optional<LoginMethod> macLoginMethod(const QString &raw)
{
    // A new login method must be added to this list as well: toJson() would write its name, but
    // fromJson() would then refuse the record.
    for (LoginMethod method : {LoginMethod::apple, LoginMethod::email, LoginMethod::phone, LoginMethod::google}) {
        if (rawValue(method) == raw)
            return method;
    }
    return std::nullopt;
}

Json::Value StoredToken::toJson() const
{
    // Checked before anything is built, since JSON can express neither infinity nor NaN.
    if (!std::isfinite(expiresAt))
        throw StoredTokenEncodingError();
    Json::Value object = Json::Value::object();
    object["token"] = Json::utf8(token);
    object["expiresAt"] = expiresAt;
    if (email)
        object["email"] = Json::utf8(*email);
    if (phone)
        object["phone"] = Json::utf8(*phone);
    // Tests presence, not the value: a stored false is written and stays distinct from a missing
    // key.
    if (requestedEmailScope)
        object["requestedEmailScope"] = *requestedEmailScope;
    if (loginMethod)
        object["loginMethod"] = Json::utf8(rawValue(*loginMethod));
    return object;
}

QByteArray StoredToken::encoded() const { return Json::encode(toJson()); }

StoredToken StoredToken::fromJson(const Json::Value &object)
{
    StoredToken record;
    record.token = Json::require<QString>(object, "token");
    record.expiresAt = Json::require<double>(object, "expiresAt");
    record.email = Json::optional<QString>(object, "email");
    record.phone = Json::optional<QString>(object, "phone");
    record.requestedEmailScope = Json::optional<bool>(object, "requestedEmailScope");
    // A missing key leaves the method empty, while an unknown name rejects the whole record.
    if (const auto method = Json::optional<QString>(object, "loginMethod")) {
        record.loginMethod = macLoginMethod(*method);
        if (!record.loginMethod)
            throw Json::DecodingError(Json::DecodingError::Kind::dataCorrupted, "loginMethod");
    }
    return record;
}

StoredToken StoredToken::decode(const QByteArray &bytes) { return fromJson(Json::parseOrThrow(bytes)); }
