/*
 * Reads, writes and looks up the capsule's colour texts. decode() is strict and throws,
 * decodeMember() wraps it so that a bad capsule becomes none, and desktopFrom() forgives errors
 * field by field; none of them checks that a text is a colour.
 */
#include "remoteconfig/RemoteCapsuleGlow.h"

#include "remoteconfig/RemoteConfigJson.h"

RemoteCapsuleGlow RemoteCapsuleGlow::decode(const Json::Value &json)
{
    RemoteCapsuleGlow glow;
    glow.dictate = Json::optional<QString>(json, "dictate");
    glow.translate = Json::optional<QString>(json, "translate");
    glow.expand = Json::optional<QString>(json, "expand");
    glow.ask = Json::optional<QString>(json, "ask");
    glow.refine = Json::optional<QString>(json, "refine");
    return glow;
}

RemoteCapsuleGlow RemoteCapsuleGlow::desktopFrom(const Json::Value &json)
{
    // "expand" is not read, so on this record colorForMode() gives an empty colour for any mode
    // outside the four named ones.
    RemoteCapsuleGlow glow;
    glow.dictate = Json::lenient<QString>(json, "dictate");
    glow.translate = Json::lenient<QString>(json, "translate");
    glow.ask = Json::lenient<QString>(json, "ask");
    glow.refine = Json::lenient<QString>(json, "refine");
    return glow;
}

Json::Ordered RemoteCapsuleGlow::encode() const
{
    Json::Ordered json = Json::Ordered::object();
    RemoteConfigJson::putText(json, "dictate", dictate);
    RemoteConfigJson::putText(json, "translate", translate);
    RemoteConfigJson::putText(json, "expand", expand);
    RemoteConfigJson::putText(json, "ask", ask);
    RemoteConfigJson::putText(json, "refine", refine);
    return json;
}

// The result refers to a field of this record, so it must not outlive the record or be taken from
// a temporary.
const std::optional<QString> &RemoteCapsuleGlow::colorForMode(const QString &mode) const
{
    if (mode == QLatin1String("dictate"))
        return dictate;
    if (mode == QLatin1String("translate"))
        return translate;
    if (mode == QLatin1String("ask"))
        return ask;
    if (mode == QLatin1String("refine"))
        return refine;
    return expand;
}

std::optional<RemoteCapsuleGlow> RemoteCapsuleGlow::decodeMember(const Json::Value &parent, const char *key)
{
    const Json::Value *value = RemoteConfigJson::present(parent, key);
    if (!value)
        return std::nullopt;
    // Just decoding errors become none; other exceptions pass through to the caller.
    try {
        return decode(*value);
    } catch (const Json::DecodingError &) {
        return std::nullopt;
    }
}
