/*
 * Turns the server's configuration JSON into typed records and back, and derives bounded limits
 * from those records. fromData() parses bytes and calls RemoteConfig::decode(), which reads plain
 * members itself and hands each nested object to that record's own decode(). An exception from a
 * nested decoder leaves before a record is returned, so fromData() yields a whole record or none.
 * The encode() functions write the same keys in the same order, so a key added or renamed on one
 * side must change on the other. Limits are applied when asked for; the decoded numbers stay as
 * received.
 */
#include "remoteconfig/RemoteConfig.h"

#include "remoteconfig/RemoteConfigJson.h"

#include <algorithm>

using RemoteConfigJson::present;
using RemoteConfigJson::put;
using RemoteConfigJson::read;

namespace {

// A present, non-null nested record decoded by `decode` (which throws to fail the whole record).
template<typename T>
void readNested(const Json::Value &object, const char *key, std::optional<T> &field, T (*decode)(const Json::Value &))
{
    // A missing key and an explicit null both clear the field, so a nested decoder called from
    // here is never handed null. An exception from `decode` passes straight through to the caller.
    if (const Json::Value *value = present(object, key))
        field = decode(*value);
    else
        field.reset();
}

// The fallback is returned without clamping, so callers must pass one that already lies between
// low and high. With 800, 8000 and 3000, a value of 100 gives 800, 9000 gives 8000 and none gives
// 3000.
qint64 clampedOr(const std::optional<qint64> &value, qint64 low, qint64 high, qint64 fallback)
{
    return value ? std::clamp(*value, low, high) : fallback;
}

} // namespace

// --- RemoteCursorContextConfig -------------------------------------------------------------------

RemoteCursorContextConfig RemoteCursorContextConfig::decode(const Json::Value &json)
{
    RemoteCursorContextConfig config;
    // No member below is required, so the kind of the value itself is checked explicitly: a list
    // or a text here throws.
    RemoteConfigJson::requireObject(json, "cursorContext");
    read(json, "sourceMaxChars", config.sourceMaxChars);
    read(json, "replaceMaxChars", config.replaceMaxChars);
    read(json, "selectionTranslateMaxChars", config.selectionTranslateMaxChars);
    return config;
}

Json::Ordered RemoteCursorContextConfig::encode() const
{
    Json::Ordered json = Json::Ordered::object();
    // The raw numbers are written, not the clamped ones, so a stored copy keeps what the server
    // sent and the limit functions apply their ranges afresh on every call.
    put(json, "sourceMaxChars", sourceMaxChars);
    put(json, "replaceMaxChars", replaceMaxChars);
    put(json, "selectionTranslateMaxChars", selectionTranslateMaxChars);
    return json;
}

qint64 RemoteCursorContextConfig::sourceLimit(const std::optional<RemoteCursorContextConfig> &config)
{
    // A missing record and a record without this member both end in the fallback.
    return clampedOr(config ? config->sourceMaxChars : std::nullopt, 800, 8000, 3000);
}

qint64 RemoteCursorContextConfig::replaceLimit(const std::optional<RemoteCursorContextConfig> &config)
{
    return clampedOr(config ? config->replaceMaxChars : std::nullopt, 500, 3000, 3000);
}

qint64 RemoteCursorContextConfig::selectionTranslateLimit(const std::optional<RemoteCursorContextConfig> &config)
{
    // The default of 1000 can exceed a small replace limit, hence the second bound: with
    // replaceMaxChars at 600 and no own value, the result is min(1000, 600) = 600.
    const qint64 own = clampedOr(config ? config->selectionTranslateMaxChars : std::nullopt, 200, 3000, 1000);
    return std::min(own, replaceLimit(config));
}

// --- RemoteInviteConfig --------------------------------------------------------------------------

RemoteInviteConfig RemoteInviteConfig::decode(const Json::Value &json)
{
    RemoteInviteConfig config;
    config.enabled = Json::require<bool>(json, "enabled");
    config.dailyBonusPerActivatedUser = Json::require<qint64>(json, "dailyBonusPerActivatedUser");
    config.weeklyBonusPerActivatedUser = Json::require<qint64>(json, "weeklyBonusPerActivatedUser");
    config.maxActivatedInviteBonusCount = Json::require<qint64>(json, "maxActivatedInviteBonusCount");
    return config;
}

Json::Ordered RemoteInviteConfig::encode() const
{
    Json::Ordered json = Json::Ordered::object();
    // All four members are written even when they are zero or false, because decode() refuses a
    // record that lacks one.
    json["enabled"] = enabled;
    json["dailyBonusPerActivatedUser"] = dailyBonusPerActivatedUser;
    json["weeklyBonusPerActivatedUser"] = weeklyBonusPerActivatedUser;
    json["maxActivatedInviteBonusCount"] = maxActivatedInviteBonusCount;
    return json;
}

qint64 RemoteInviteConfig::maxActivatedInviteBonusLimit(const std::optional<RemoteInviteConfig> &config)
{
    if (!config)
        return 4;
    // The default of 4 stands in only for a missing record: a configured 0 stays 0, -3 becomes 0,
    // and large values pass because there is no upper bound. The explicit template argument is
    // needed since a plain 0 is an int and would not match qint64.
    return std::max<qint64>(config->maxActivatedInviteBonusCount, 0);
}

// --- RemotePipConfig -----------------------------------------------------------------------------

RemotePipConfig RemotePipConfig::decode(const Json::Value &json)
{
    RemotePipConfig config;
    RemoteConfigJson::requireObject(json, "pip");
    read(json, "hideControls", config.hideControls);
    read(json, "stashHide", config.stashHide);
    read(json, "modePicker", config.modePicker);
    // Carried without a range check, so a negative or huge number survives decoding and encoding
    // unchanged.
    read(json, "dozeWindowSec", config.dozeWindowSec);
    read(json, "contentTypeOverride", config.contentTypeOverride);
    return config;
}

Json::Ordered RemotePipConfig::encode() const
{
    Json::Ordered json = Json::Ordered::object();
    put(json, "hideControls", hideControls);
    put(json, "stashHide", stashHide);
    put(json, "modePicker", modePicker);
    put(json, "dozeWindowSec", dozeWindowSec);
    put(json, "contentTypeOverride", contentTypeOverride);
    return json;
}

// --- RemoteConfig --------------------------------------------------------------------------------

RemoteConfig RemoteConfig::decode(const Json::Value &json)
{
    RemoteConfigJson::requireObject(json, "config");
    RemoteConfig config;
    read(json, "localizedLanguage", config.localizedLanguage);
    config.tips = Json::require<QStringList>(json, "tips");
    read(json, "tipsHidden", config.tipsHidden);
    read(json, "voiceMiniHint", config.voiceMiniHint);
    read(json, "voiceMiniContinueHint", config.voiceMiniContinueHint);
    read(json, "voiceRecordingHint", config.voiceRecordingHint);
    readNested(json, "invite", config.invite, &RemoteInviteConfig::decode);
    readNested(json, "pip", config.pip, &RemotePipConfig::decode);
    readNested(json, "keyboardSuggest", config.keyboardSuggest, &RemoteKeyboardSuggestConfig::decode);
    readNested(json, "keyboardAutoSwitch", config.keyboardAutoSwitch, &RemoteKeyboardAutoSwitchConfig::decode);
    readNested(json, "contacts", config.contacts, &RemoteContacts::decode);
    read(json, "sayItTips", config.sayItTips);
    // A rejected scene still leaves this field set, holding a record whose `scene` is empty, so a
    // reader must test both levels.
    readNested(json, "capsuleMotion", config.capsuleMotion, &RemoteCapsuleMotion::decode);
    readNested(json, "microphoneTheme", config.microphoneTheme, &RemoteMicrophoneTheme::decode);
    readNested(json, "spaceHoldGlow", config.spaceHoldGlow, &RemoteSpaceHoldGlowConfig::decode);
    readNested(json, "cursorContext", config.cursorContext, &RemoteCursorContextConfig::decode);
    read(json, "googleSignIn", config.googleSignIn);
    return config;
}

std::optional<RemoteConfig> RemoteConfig::fromData(const QByteArray &data)
{
    const auto json = Json::parse(data);
    if (!json)
        return std::nullopt;
    // Only DecodingError is turned into an empty result; an exception of another type reaches the
    // caller.
    try {
        return decode(*json);
    } catch (const Json::DecodingError &) {
        return std::nullopt;
    }
}

Json::Ordered RemoteConfig::encode() const
{
    Json::Ordered json = Json::Ordered::object();
    put(json, "localizedLanguage", localizedLanguage);
    // An empty list is still written, as [], because decode() fails without this key.
    json["tips"] = RemoteConfigJson::texts(tips);
    put(json, "tipsHidden", tipsHidden);
    put(json, "voiceMiniHint", voiceMiniHint);
    put(json, "voiceMiniContinueHint", voiceMiniContinueHint);
    put(json, "voiceRecordingHint", voiceRecordingHint);
    // Nested records are tested one by one because put() covers only flags, numbers, texts and
    // text lists.
    if (invite)
        json["invite"] = invite->encode();
    if (pip)
        json["pip"] = pip->encode();
    if (keyboardSuggest)
        json["keyboardSuggest"] = keyboardSuggest->encode();
    if (keyboardAutoSwitch)
        json["keyboardAutoSwitch"] = keyboardAutoSwitch->encode();
    if (contacts)
        json["contacts"] = contacts->encode();
    put(json, "sayItTips", sayItTips);
    if (capsuleMotion)
        json["capsuleMotion"] = capsuleMotion->encode();
    if (microphoneTheme)
        json["microphoneTheme"] = microphoneTheme->encode();
    if (spaceHoldGlow)
        json["spaceHoldGlow"] = spaceHoldGlow->encode();
    if (cursorContext)
        json["cursorContext"] = cursorContext->encode();
    put(json, "googleSignIn", googleSignIn);
    return json;
}
