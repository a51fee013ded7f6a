#pragma once

#include "core/Json.h"
#include "core/VelorError.h"

#include <QByteArray>
#include <QString>

#include <optional>

// How a session was obtained. Stored as its raw string.
enum class LoginMethod { apple, email, phone, google };

[[nodiscard]] QString rawValue(LoginMethod method);
[[nodiscard]] std::optional<LoginMethod> macLoginMethod(const QString &rawValue);

// The one session of the application as the keychain item holds it: a JSON object whose keys are
// the field names. `token` and `expiresAt` are always written, the optional keys only when they
// have a value. Reading ignores unknown keys (another client version may have added some).
struct StoredToken {
    QString token;
    double expiresAt = 0; // seconds since 1970, fractions allowed
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<bool> requestedEmailScope;
    std::optional<LoginMethod> loginMethod;

    // A session is valid while its expiry lies strictly after `nowSeconds` (seconds since 1970).
    // An expiry equal to now, or one that is not a number, counts as expired; no skew margin.
    [[nodiscard]] bool isValid(double nowSeconds) const { return expiresAt > nowSeconds; }

    // Throws StoredTokenEncodingError when a value has no JSON form (a non-finite expiry).
    [[nodiscard]] Json::Value toJson() const;
    [[nodiscard]] QByteArray encoded() const;
    // Throws Json::DecodingError when a required key is missing, a value has the wrong kind or
    // "loginMethod" names no known method.
    [[nodiscard]] static StoredToken fromJson(const Json::Value &object);
    [[nodiscard]] static StoredToken decode(const QByteArray &bytes);

    friend bool operator==(const StoredToken &, const StoredToken &) = default;
};

// The record could not be written as JSON.
class StoredTokenEncodingError final : public VelorError {
public:
    [[nodiscard]] QString sourceText() const override { return QStringLiteral("登录状态格式异常"); }
};
