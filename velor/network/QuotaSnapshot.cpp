/*
 * Turns a parsed JSON body into the account record. The object check comes first, then helpers
 * read the nested objects and lenient lookups fill the remaining fields or their defaults.
 */
#include "network/QuotaSnapshot.h"

namespace {

QuotaWindow decodeWindow(const Json::Value &object, const char *key)
{
    const auto window = Json::lenient<Json::Value>(object, key);
    if (!window)
        return {};
    return {Json::lenient<qint64>(*window, "used").value_or(0), Json::lenient<qint64>(*window, "limit").value_or(0)};
}

// An object without a known member still gives a LoginChannels, with its members none, which
// differs from the none returned here for a missing or non-object value.
std::optional<LoginChannels> decodeLoginChannels(const Json::Value &object)
{
    const auto channels = Json::lenient<Json::Value>(object, "loginChannels");
    if (!channels || !channels->is_object())
        return std::nullopt;
    return LoginChannels{Json::lenient<bool>(*channels, "apple"), Json::lenient<QString>(*channels, "email"),
                         Json::lenient<QString>(*channels, "phone"), Json::lenient<bool>(*channels, "google")};
}

} // namespace

QuotaSnapshot QuotaSnapshot::decode(const Json::Value &json)
{
    if (!json.is_object())
        throw Json::DecodingError(Json::DecodingError::Kind::typeMismatch, "");
    QuotaSnapshot snapshot;
    snapshot.daily = decodeWindow(json, "daily");
    snapshot.weekly = decodeWindow(json, "weekly");
    snapshot.unlimited = Json::lenient<bool>(json, "unlimited").value_or(false);
    snapshot.displayName = Json::lenient<QString>(json, "displayName");
    snapshot.loginChannels = decodeLoginChannels(json);
    snapshot.oauthEmail = Json::lenient<QString>(json, "oauthEmail");
    // Looked up directly rather than leniently, so a value of the wrong type still reaches
    // Entitlements::decode.
    const auto entitlements = json.find("entitlements");
    if (entitlements != json.end() && !entitlements->is_null())
        snapshot.entitlements = Entitlements::decode(*entitlements);
    return snapshot;
}
