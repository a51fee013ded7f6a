#include "backend/MacSkillPayload.h"

Json::Value MacSkillPayload::encode() const
{
    return Json::Value{{"name", Json::utf8(name)}, {"description", Json::utf8(description)}, {"body", Json::utf8(body)}};
}
