#include "personas/SoulStore.h"

#include "core/Json.h"
#include "platform/preferences/Preferences.h"

Soul SoulPresets::defaultSoul()
{
    Soul soul;
    soul.id = kDefaultSoulId;
    soul.isPreset = true;
    return soul;
}

namespace {

Soul decodeSoul(const Json::Value &json)
{
    Soul soul;
    soul.id = Json::require<QString>(json, "id");
    soul.displayName = Json::require<QString>(json, "displayName");
    soul.emoji = Json::require<QString>(json, "emoji");
    soul.promptText = Json::require<QString>(json, "promptText");
    soul.isPreset = Json::require<bool>(json, "isPreset");
    soul.tagline = Json::optional<QString>(json, "tagline");
    return soul;
}

} // namespace

QList<Soul> SoulStore::loadList(const Preferences &defaults, const QString &key)
{
    const auto text = defaults.stringValue(key);
    if (!text)
        return {};
    const auto json = Json::parse(text->toUtf8());
    if (!json || !json->is_array())
        return {};
    QList<Soul> souls;
    try {
        for (const Json::Value &entry : *json)
            souls.append(decodeSoul(entry));
    } catch (const std::exception &) {
        return {};
    }
    return souls;
}

Soul SoulStore::soul(const QString &id, const Preferences *defaults)
{
    if (id.isEmpty())
        return SoulPresets::defaultSoul();
    const Preferences &store = defaults ? *defaults : Preferences::group();
    for (const QString &key : {kSystemSoulsKey, kCustomSoulsKey}) {
        for (const Soul &soul : loadList(store, key)) {
            if (soul.id == id)
                return soul;
        }
    }
    return SoulPresets::defaultSoul();
}
