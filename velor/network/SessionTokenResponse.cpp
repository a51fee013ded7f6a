/*
 * Turns a session answer's JSON into a value, required members first, so a missing token or expiry
 * throws before a caller gets anything.
 */
#include "network/SessionTokenResponse.h"

SessionTokenResponse SessionTokenResponse::decode(const Json::Value &json)
{
    SessionTokenResponse response;
    response.sessionToken = Json::require<QString>(json, "sessionToken");
    response.expiresAt = Json::require<double>(json, "expiresAt");
    response.email = Json::optional<QString>(json, "email");
    response.phone = Json::optional<QString>(json, "phone");
    return response;
}
