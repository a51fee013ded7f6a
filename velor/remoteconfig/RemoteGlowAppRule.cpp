/*
 * Splits one application's glow rule into its parts and joins them again, leaving each nested
 * value to its own type's decoder.
 */
#include "remoteconfig/RemoteGlowAppRule.h"

#include "remoteconfig/RemoteConfigJson.h"

RemoteGlowAppRule RemoteGlowAppRule::decode(const Json::Value &json)
{
    RemoteGlowAppRule rule;
    rule.appIds = Json::lenient<QStringList>(json, "appIds").value_or(QStringList());
    // Gets the rule's object itself, not a member, because the colours are not nested.
    rule.colors = RemoteGlowPalette::decode(json);
    rule.capsule = RemoteCapsuleGlow::decodeMember(json, "capsule");
    rule.capsuleDark = RemoteCapsuleGlow::decodeMember(json, "capsuleDark");
    // member() also accepts null, which gives an empty map here; present() below treats null as
    // missing.
    if (const Json::Value *value = RemoteConfigJson::member(json, "modePalettes"))
        rule.modePalettes = RemoteGlowModePalettes::decode(*value);
    if (const Json::Value *value = RemoteConfigJson::present(json, "cancelPalette"))
        rule.cancelPalette = RemoteGradientPalette::decode(*value);
    return rule;
}

Json::Ordered RemoteGlowAppRule::encode() const
{
    Json::Ordered json = Json::Ordered::object();
    if (modePalettes)
        json["modePalettes"] = modePalettes->encode();
    if (cancelPalette)
        json["cancelPalette"] = cancelPalette->encode();
    json["appIds"] = RemoteConfigJson::texts(appIds);
    if (capsule)
        json["capsule"] = capsule->encode();
    if (capsuleDark)
        json["capsuleDark"] = capsuleDark->encode();
    // encodeInto() adds the colours to this object; encode() would give a separate one.
    colors.encodeInto(json);
    return json;
}
