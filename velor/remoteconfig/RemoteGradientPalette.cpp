/*
 * Decodes gradients for light and dark use, alone or grouped by action, and encodes what was kept.
 * Colours are normalised while decoding, so readers of a palette need not check them again.
 */
#include "remoteconfig/RemoteGradientPalette.h"

#include "remoteconfig/GlowColor.h"
#include "remoteconfig/RemoteConfigJson.h"

namespace {

// Drives both decoding and encoding: a map entry under any other name is not written.
const char *const kModes[] = {"dictate", "translate", "ask", "refine"};

} // namespace

RemoteGradientPalette RemoteGradientPalette::decode(const Json::Value &json)
{
    RemoteGradientPalette palette;
    palette.colors = normalizedGradientColors(Json::lenient<QStringList>(json, "colors"));
    palette.darkColors = normalizedGradientColors(Json::lenient<QStringList>(json, "darkColors"));
    return palette;
}

Json::Ordered RemoteGradientPalette::encode() const
{
    Json::Ordered json = Json::Ordered::object();
    if (colors)
        json["colors"] = RemoteConfigJson::texts(*colors);
    if (darkColors)
        json["darkColors"] = RemoteConfigJson::texts(*darkColors);
    return json;
}

RemoteGlowModePalettes RemoteGlowModePalettes::decode(const Json::Value &json)
{
    RemoteGlowModePalettes palettes;
    for (const char *mode : kModes) {
        // A null mode still gets an entry, with both lists absent; it is written back as an empty
        // object.
        if (const Json::Value *value = RemoteConfigJson::member(json, mode))
            palettes.values.emplace(QString::fromLatin1(mode), RemoteGradientPalette::decode(*value));
    }
    return palettes;
}

Json::Ordered RemoteGlowModePalettes::encode() const
{
    Json::Ordered json = Json::Ordered::object();
    // Walks the names rather than the map, whose sorted order would put "ask" first.
    for (const char *mode : kModes) {
        const auto it = values.find(QString::fromLatin1(mode));
        if (it != values.end())
            json[mode] = it->second.encode();
    }
    return json;
}
