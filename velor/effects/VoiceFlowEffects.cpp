/*
 * Converts the glow's switches between JSON and plain structs and supplies the built-in palettes.
 * Decoding reads each Boolean through flag() with its own fallback, and passes the two nested mode
 * objects through memberOrNull() to VoiceFlowModes::decode(). Encoding writes the same keys back,
 * nested objects included. The palette lookup stands apart and uses no decoded state.
 */
#include "effects/VoiceFlowEffects.h"

namespace {

bool flag(const Json::Value &json, const char *key, bool fallback)
{
    return Json::lenient<bool>(json, key).value_or(fallback);
}

// The result refers either into `json` or to a static null, so it must not be used after `json` is
// gone. A missing key and a non-object parent both give null, which lets the nested decode run
// without a check of its own.
const Json::Value &memberOrNull(const Json::Value &json, const char *key)
{
    static const Json::Value null;
    if (!json.is_object())
        return null;
    const auto it = json.find(key);
    return it == json.end() ? null : *it;
}

} // namespace

VoiceFlowModes VoiceFlowModes::decode(const Json::Value &json)
{
    // The fallbacks below repeat the member defaults in the header. Change both together, or a
    // default-constructed value and one decoded from an empty object will differ.
    VoiceFlowModes modes;
    modes.dictate = flag(json, "dictate", true);
    modes.translate = flag(json, "translate", true);
    modes.ask = flag(json, "ask", true);
    modes.refine = flag(json, "refine", true);
    return modes;
}

Json::Ordered VoiceFlowModes::encode() const
{
    Json::Ordered json = Json::Ordered::object();
    json["dictate"] = dictate;
    json["translate"] = translate;
    json["ask"] = ask;
    json["refine"] = refine;
    return json;
}

bool VoiceFlowModes::isEnabled(const QString &mode) const
{
    if (mode == QLatin1String("dictate"))
        return dictate;
    if (mode == QLatin1String("translate"))
        return translate;
    if (mode == QLatin1String("ask"))
        return ask;
    if (mode == QLatin1String("refine"))
        return refine;
    // A mode without a switch here counts as enabled, though defaultGlowColors() has no palette
    // for it and returns an empty list.
    return true;
}

VoiceFlowEffects VoiceFlowEffects::decode(const Json::Value &json)
{
    VoiceFlowEffects effects;
    effects.spaceHold = flag(json, "spaceHold", true);
    // Unlike the space-hold switch, the capsules fall back to off, so the mode switches decoded
    // below can be on while their capsule is off.
    effects.mobileCapsule = flag(json, "mobileCapsule", false);
    effects.desktopCapsule = flag(json, "desktopCapsule", false);
    effects.mobileModes = VoiceFlowModes::decode(memberOrNull(json, "mobileModes"));
    effects.desktopModes = VoiceFlowModes::decode(memberOrNull(json, "desktopModes"));
    return effects;
}

Json::Ordered VoiceFlowEffects::encode() const
{
    Json::Ordered json = Json::Ordered::object();
    json["spaceHold"] = spaceHold;
    json["mobileCapsule"] = mobileCapsule;
    json["desktopCapsule"] = desktopCapsule;
    json["mobileModes"] = mobileModes.encode();
    json["desktopModes"] = desktopModes.encode();
    return json;
}

QStringList VoiceFlowEffects::defaultGlowColors(const QString &mode, bool dark)
{
    struct Palette {
        const char *mode;
        const char *light[4];
        const char *dark[4];
    };
    // A fifth mode needs a row here as well as a field, a key in decode() and encode(), and a
    // branch in isEnabled().
    static const Palette palettes[] = {
        {"dictate", {"#2F6FD6", "#3B8FE0", "#2A57C2", "#3AA0D8"}, {"#5B9BFF", "#7FB8FF", "#4E7BEA", "#8FD0FF"}},
        {"translate", {"#22987F", "#2F98B8", "#5EA85A", "#2A7FBB"}, {"#4FD1B0", "#5CC8E8", "#8FD67F", "#4AA8E8"}},
        {"ask", {"#7B5CE8", "#4E7FE8", "#B65CCB", "#5E6FEA"}, {"#A88BFF", "#6FA0FF", "#D98AE6", "#8A96FF"}},
        {"refine", {"#C98A1B", "#D86A2E", "#B79A35", "#D0802F"}, {"#F2B84B", "#FF8A50", "#E5C65A", "#FFA45C"}},
    };
    for (const Palette &palette : palettes) {
        if (mode != QLatin1String(palette.mode))
            continue;
        QStringList colors;
        // Both arms are arrays of four, so the conditional keeps the array type and the loop knows
        // its length. Lists of unequal length would decay to pointers and not compile.
        for (const char *color : dark ? palette.dark : palette.light)
            colors << QString::fromLatin1(color);
        return colors;
    }
    return {};
}
