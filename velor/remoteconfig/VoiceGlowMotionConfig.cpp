/*
 * Turns the server's glow motion settings into a record whose values lie in their allowed sets and
 * ranges, writes that record back as JSON, and derives from it what a renderer needs for one
 * surface. Decoding checks each field by itself through small helpers, so motion() can rely on the
 * stored texts and numbers without checking them again. The per-surface entries override the
 * general style when the motion is derived, not when the record is decoded.
 */
#include "remoteconfig/VoiceGlowMotionConfig.h"

#include "remoteconfig/RemoteConfigJson.h"

#include <cfloat>
#include <cmath>

namespace {

// A finite number that fits a 32-bit float, clamped into [low, high]; else the default.
float clampedFloat(const Json::Value &json, const char *key, float low, float high, float fallback)
{
    const auto number = Json::lenient<double>(json, key);
    // The size test comes before the narrowing, since converting a double beyond the float range
    // is undefined. Such a value counts as invalid and is not clamped: a duration of 1e300 gives
    // 0.6, while 2.0 gives the upper limit 1.2.
    if (!number || !std::isfinite(*number) || std::fabs(*number) > double(FLT_MAX))
        return fallback;
    const float value = float(*number);
    if (value < low)
        return low;
    if (value > high)
        return high;
    return value;
}

QString oneOf(const Json::Value &json, const char *key, std::initializer_list<const char *> allowed, const char *fallback)
{
    const auto text = Json::lenient<QString>(json, key);
    if (text) {
        for (const char *value : allowed) {
            if (*text == QLatin1String(value))
                return *text;
        }
    }
    return QString::fromLatin1(fallback);
}

bool isSurface(const QString &key)
{
    return key == QLatin1String("mobileCapsule") || key == QLatin1String("desktopCapsule")
        || key == QLatin1String("spaceHold") || key == QLatin1String("agent");
}

std::map<QString, QString> decodeEntries(const Json::Value &json)
{
    std::map<QString, QString> entries;
    const Json::Value *object = RemoteConfigJson::member(json, "entries");
    if (!object || !object->is_object())
        return entries;
    for (auto it = object->begin(); it != object->end(); ++it) {
        // This test runs before the key is looked at, so a number under an unknown key empties the
        // map too. A text pair that is merely not allowed is skipped and the others stay.
        if (!it->is_string())
            return {}; // one value that is not a text empties the whole map
        const QString key = QString::fromStdString(it.key());
        const QString value = QString::fromStdString(it->get<std::string>());
        if (isSurface(key) && (value == QLatin1String("flow") || value == QLatin1String("wave")))
            entries.emplace(key, value);
    }
    return entries;
}

} // namespace

VoiceGlowMotionConfig VoiceGlowMotionConfig::decode(const Json::Value &json)
{
    VoiceGlowMotionConfig config;
    if (!json.is_object())
        return config;
    // Only the text that differs from the fallback is listed: "flow", an unknown text and a
    // missing key all end as "flow".
    config.style = oneOf(json, "style", {"wave"}, "flow");
    config.look = oneOf(json, "look", {"aurora"}, "flow");
    config.intensity = oneOf(json, "intensity", {"soft", "standard", "strong"}, "standard");
    config.duration = clampedFloat(json, "duration", 0.25f, 1.2f, 0.6f);
    config.refraction = clampedFloat(json, "refraction", 0.0f, 0.12f, 0.072f);
    config.dispersion = clampedFloat(json, "dispersion", 0.0f, 0.12f, 0.12f);
    config.entries = decodeEntries(json);
    return config;
}

Json::Ordered VoiceGlowMotionConfig::encode() const
{
    Json::Ordered json = Json::Ordered::object();
    json["style"] = Json::utf8(style);
    json["look"] = Json::utf8(look);
    json["intensity"] = Json::utf8(intensity);
    json["duration"] = RemoteConfigJson::float32(duration);
    json["refraction"] = RemoteConfigJson::float32(refraction);
    json["dispersion"] = RemoteConfigJson::float32(dispersion);
    // Starts as an object so that an empty map is written as {} and not as null.
    Json::Ordered entriesJson = Json::Ordered::object();
    for (const auto &[surface, value] : entries)
        entriesJson[Json::utf8(surface)] = Json::utf8(value);
    json["entries"] = std::move(entriesJson);
    return json;
}

VoiceGlowMotion VoiceGlowMotionConfig::motion(const QString &surface, bool enabled) const
{
    VoiceGlowMotion motion;
    // Set before the early return, because the look applies even when the glow motion is disabled.
    motion.aurora = look == QLatin1String("aurora");
    if (!enabled)
        return motion;
    if (intensity == QLatin1String("soft"))
        motion.strength = 0.65f;
    else if (intensity == QLatin1String("strong"))
        motion.strength = 1.25f;
    else
        motion.strength = 1.0f;
    const auto entry = entries.find(surface);
    // With style "flow" and the entry "agent" set to "wave", the agent surface gets wave 1 and
    // desktopCapsule gets 0.
    const QString &surfaceStyle = entry != entries.end() ? entry->second : style;
    motion.wave = surfaceStyle == QLatin1String("wave") ? 1.0f : 0.0f;
    motion.duration = duration;
    motion.refraction = refraction;
    motion.dispersion = dispersion;
    return motion;
}
