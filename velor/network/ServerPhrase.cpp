/*
 * Converts a phrase to and from a JSON object, using the same two keys both ways.
 */
#include "network/ServerPhrase.h"

ServerPhrase ServerPhrase::decode(const Json::Value &json)
{
    return ServerPhrase{Json::require<QString>(json, "name"), Json::require<QString>(json, "body")};
}

Json::Value ServerPhrase::encode() const
{
    return Json::Value{{"name", Json::utf8(name)}, {"body", Json::utf8(body)}};
}
