/*
 * Carries the two keyboard records between JSON and optional fields, one line per key in each
 * direction. Decoding first insists on an object and then reads the members into a local record,
 * so an exception leaves the caller with no half-filled result. Encoding goes through the same
 * keys in the same order. Nothing here interprets the settings.
 */
#include "remoteconfig/RemoteKeyboardConfig.h"

#include "remoteconfig/RemoteConfigJson.h"

using RemoteConfigJson::put;
using RemoteConfigJson::read;

RemoteKeyboardSuggestConfig RemoteKeyboardSuggestConfig::decode(const Json::Value &json)
{
    RemoteKeyboardSuggestConfig config;
    // Must come before the reads, which look up members of an object.
    RemoteConfigJson::requireObject(json, "keyboardSuggest");
    // The field's own type decides which kind of JSON value is accepted, so changing a field's
    // type in the struct also changes what makes decoding throw.
    read(json, "enabled", config.enabled);
    read(json, "composingEnabled", config.composingEnabled);
    read(json, "excludedHosts", config.excludedHosts);
    // No limits are applied to the numbers in this function; code that uses them has to check
    // their range.
    read(json, "minLetters", config.minLetters);
    read(json, "minSyllables", config.minSyllables);
    read(json, "debounceMs", config.debounceMs);
    read(json, "throttleMs", config.throttleMs);
    read(json, "continuationPauseMs", config.continuationPauseMs);
    read(json, "abbrevMinLetters", config.abbrevMinLetters);
    read(json, "continuationTtlMs", config.continuationTtlMs);
    read(json, "continuationSource", config.continuationSource);
    read(json, "continuationCloudEnabled", config.continuationCloudEnabled);
    read(json, "continuationLocalEnabled", config.continuationLocalEnabled);
    read(json, "continuationCloudRequiresScroll", config.continuationCloudRequiresScroll);
    read(json, "nextWordMinKeyChars", config.nextWordMinKeyChars);
    read(json, "nextWordMaxCandidates", config.nextWordMaxCandidates);
    return config;
}

Json::Ordered RemoteKeyboardSuggestConfig::encode() const
{
    Json::Ordered json = Json::Ordered::object();
    // The key texts are repeated by hand from decode(). A new field needs a line in both
    // functions, or its value is lost when the configuration is written out and read again.
    put(json, "enabled", enabled);
    put(json, "composingEnabled", composingEnabled);
    put(json, "excludedHosts", excludedHosts);
    put(json, "minLetters", minLetters);
    put(json, "minSyllables", minSyllables);
    put(json, "debounceMs", debounceMs);
    put(json, "throttleMs", throttleMs);
    put(json, "continuationPauseMs", continuationPauseMs);
    put(json, "abbrevMinLetters", abbrevMinLetters);
    put(json, "continuationTtlMs", continuationTtlMs);
    put(json, "continuationSource", continuationSource);
    put(json, "continuationCloudEnabled", continuationCloudEnabled);
    put(json, "continuationLocalEnabled", continuationLocalEnabled);
    put(json, "continuationCloudRequiresScroll", continuationCloudRequiresScroll);
    put(json, "nextWordMinKeyChars", nextWordMinKeyChars);
    put(json, "nextWordMaxCandidates", nextWordMaxCandidates);
    return json;
}

RemoteKeyboardAutoSwitchConfig RemoteKeyboardAutoSwitchConfig::decode(const Json::Value &json)
{
    RemoteKeyboardAutoSwitchConfig config;
    RemoteConfigJson::requireObject(json, "keyboardAutoSwitch");
    // Optional rather than plain bool, so a missing switch can be told from one set to false.
    read(json, "enabled", config.enabled);
    return config;
}

Json::Ordered RemoteKeyboardAutoSwitchConfig::encode() const
{
    Json::Ordered json = Json::Ordered::object();
    put(json, "enabled", enabled);
    return json;
}
