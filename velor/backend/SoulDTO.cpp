/*
 * Converts a persona between its JSON form and Soul; the preset flag is dropped on the way out, so
 * the caller must supply it on the way back.
 */
#include "backend/SoulDTO.h"

SoulDTO SoulDTO::decode(const Json::Value &json)
{
    // Values are matched by position, so this order must follow the member declarations; swapping
    // two strings would still compile.
    return SoulDTO{Json::require<QString>(json, "id"), Json::require<QString>(json, "displayName"),
                      Json::require<QString>(json, "emoji"), Json::require<QString>(json, "promptText"),
                      Json::optional<QString>(json, "tagline")};
}

Json::Value SoulDTO::encode() const
{
    Json::Value json{{"id", Json::utf8(id)},
                     {"displayName", Json::utf8(displayName)},
                     {"emoji", Json::utf8(emoji)},
                     {"promptText", Json::utf8(promptText)}};
    if (tagline)
        json["tagline"] = Json::utf8(*tagline);
    return json;
}

SoulDTO SoulDTO::from(const Soul &soul)
{
    return SoulDTO{soul.id, soul.displayName, soul.emoji, soul.promptText, soul.tagline};
}

Soul SoulDTO::soul(bool isPreset) const
{
    return Soul{id, displayName, emoji, promptText, isPreset, tagline};
}
