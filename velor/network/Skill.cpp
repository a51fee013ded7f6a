/*
 * Builds a skill from JSON member by member; the first strict read that fails ends the decoding.
 */
#include "network/Skill.h"

Skill Skill::decode(const Json::Value &json)
{
    // Filled locally, so a throw midway leaves no half-read skill with the caller.
    Skill skill;
    skill.id = Json::require<qint64>(json, "id");
    skill.ownerUid = Json::optional<QString>(json, "ownerUid");
    skill.name = Json::require<QString>(json, "name");
    skill.description = Json::require<QString>(json, "description");
    skill.body = Json::require<QString>(json, "body");
    skill.enabled = Json::require<bool>(json, "enabled");
    skill.sortOrder = Json::require<qint64>(json, "sortOrder");
    skill.createdAt = Json::require<qint64>(json, "createdAt");
    return skill;
}
