/*
 * Decodes the whole glow section of the configuration, writes it back, and answers which colours
 * to use for a mode. Decoding hands each member to its type's decoder and leaves defaults where a
 * member is missing. The colour lookup reads the mode palettes first, then a capsule's single
 * colour, then the built-in colours.
 */
#include "remoteconfig/RemoteSpaceHoldGlowConfig.h"

#include "remoteconfig/GlowColor.h"
#include "remoteconfig/RemoteConfigJson.h"

RemoteSpaceHoldGlowConfig RemoteSpaceHoldGlowConfig::decode(const Json::Value &json)
{
    RemoteSpaceHoldGlowConfig config;
    if (!json.is_object())
        return config;
    using RemoteConfigJson::member;
    using RemoteConfigJson::present;
    if (const Json::Value *value = present(json, "motion"))
        config.motion = VoiceGlowMotionConfig::decode(*value);
    if (const Json::Value *value = present(json, "defaults"))
        config.defaults = RemoteGlowPalette::decode(*value);
    // Anything but an array leaves the list empty. Within an array each element gives a rule, even
    // one that is not an object, so count and order match the server's.
    if (const Json::Value *value = present(json, "apps"); value && value->is_array()) {
        for (const Json::Value &rule : *value)
            config.apps.push_back(RemoteGlowAppRule::decode(rule));
    }
    config.capsule = RemoteCapsuleGlow::decodeMember(json, "capsule");
    config.capsuleDark = RemoteCapsuleGlow::decodeMember(json, "capsuleDark");
    if (const Json::Value *value = member(json, "desktopCapsule"))
        config.desktopCapsule = RemoteCapsuleGlow::desktopFrom(*value);
    if (const Json::Value *value = present(json, "effects"))
        config.effects = VoiceFlowEffects::decode(*value);
    // A missing value and one of the wrong kind both count as true; encode() then writes that true
    // explicitly.
    config.followSkinTheme = Json::lenient<bool>(json, "followSkinTheme").value_or(true);
    if (const Json::Value *value = member(json, "modePalettes"))
        config.modePalettes = RemoteGlowModePalettes::decode(*value);
    if (const Json::Value *value = present(json, "cancelPalette"))
        config.cancelPalette = RemoteGradientPalette::decode(*value);
    return config;
}

Json::Ordered RemoteSpaceHoldGlowConfig::encode() const
{
    Json::Ordered json = Json::Ordered::object();
    // Motion, "apps", "effects" and "followSkinTheme" are written unconditionally, the other
    // members only when present.
    json["motion"] = motion.encode();
    if (defaults)
        json["defaults"] = defaults->encode();
    Json::Ordered rules = Json::Ordered::array();
    for (const RemoteGlowAppRule &rule : apps)
        rules.push_back(rule.encode());
    json["apps"] = std::move(rules);
    if (capsule)
        json["capsule"] = capsule->encode();
    if (capsuleDark)
        json["capsuleDark"] = capsuleDark->encode();
    if (desktopCapsule)
        json["desktopCapsule"] = desktopCapsule->encode();
    json["effects"] = effects.encode();
    json["followSkinTheme"] = followSkinTheme;
    if (modePalettes)
        json["modePalettes"] = modePalettes->encode();
    if (cancelPalette)
        json["cancelPalette"] = cancelPalette->encode();
    return json;
}

QStringList RemoteSpaceHoldGlowConfig::palette(const QString &mode, bool dark) const
{
    const auto builtIn = [&] { return VoiceFlowEffects::defaultGlowColors(mode, dark); };
    // Once mode palettes exist, even as an empty map, they alone decide: a mode without an entry
    // gets the built-in colours and the capsules are not consulted.
    if (modePalettes) {
        const auto entry = modePalettes->values.find(mode);
        if (entry == modePalettes->values.end())
            return builtIn();
        // A dark request with only a light list falls through to that light list; a light request
        // does not use the dark one.
        if (dark && entry->second.darkColors)
            return *entry->second.darkColors;
        if (entry->second.colors)
            return *entry->second.colors;
        return builtIn();
    }
    // The desktop capsule replaces the general one entirely. If it has no valid colour for the
    // mode, the result is built-in, not the general capsule's colour.
    const RemoteCapsuleGlow *glow = desktopCapsule ? &*desktopCapsule : capsule ? &*capsule : nullptr;
    if (!glow)
        return builtIn();
    const std::optional<QString> &color = glow->colorForMode(mode);
    // "none" asks for no colours, so the list is empty. An absent colour compares unequal and goes
    // on to the built-in ones.
    if (color == QStringLiteral("none"))
        return {};
    // Gives a list of one colour, where a mode palette gives four, so callers must not assume a
    // fixed length.
    if (const auto valid = normalizedGlowHex(color))
        return {*valid};
    return builtIn();
}
