/*
 * Turns a skill's three texts into a UTF-8 JSON object.
 */
#include "backend/SkillPayload.h"

Json::Value SkillPayload::encode() const
{
    return Json::Value{{"name", Json::utf8(name)}, {"description", Json::utf8(description)}, {"body", Json::utf8(body)}};
}
