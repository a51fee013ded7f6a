/*
 * Converts a memory record to and from JSON; the keys encode writes are the ones decode requires.
 */
#include "network/UserMemory.h"

UserMemory UserMemory::decode(const Json::Value &json)
{
    return UserMemory{Json::require<qint64>(json, "id"), Json::require<QString>(json, "content"),
                      Json::require<qint64>(json, "createdAt")};
}

Json::Value UserMemory::encode() const
{
    return Json::Value{{"id", id}, {"content", Json::utf8(content)}, {"createdAt", createdAt}};
}
