/*
 * Copies four optional colour texts between JSON and the palette, either as an object of their own
 * or among another object's keys.
 */
#include "remoteconfig/RemoteGlowPalette.h"

#include "remoteconfig/RemoteConfigJson.h"

RemoteGlowPalette RemoteGlowPalette::decode(const Json::Value &json)
{
    RemoteGlowPalette palette;
    // Each colour is read separately, so a bad one does not cost the others.
    palette.lightGlow = Json::lenient<QString>(json, "lightGlow");
    palette.darkGlow = Json::lenient<QString>(json, "darkGlow");
    palette.lightGlowCancel = Json::lenient<QString>(json, "lightGlowCancel");
    palette.darkGlowCancel = Json::lenient<QString>(json, "darkGlowCancel");
    return palette;
}

Json::Ordered RemoteGlowPalette::encode() const
{
    Json::Ordered json = Json::Ordered::object();
    // Sharing encodeInto() keeps keys and order the same in both forms.
    encodeInto(json);
    return json;
}

void RemoteGlowPalette::encodeInto(Json::Ordered &object) const
{
    RemoteConfigJson::putText(object, "lightGlow", lightGlow);
    RemoteConfigJson::putText(object, "darkGlow", darkGlow);
    RemoteConfigJson::putText(object, "lightGlowCancel", lightGlowCancel);
    RemoteConfigJson::putText(object, "darkGlowCancel", darkGlowCancel);
}
