/*
 * Maps the server's feature switches and their on/off states to and from the texts used for them,
 * and gives the state of a switch the server does not mention. One key table serves both
 * directions: an enum value indexes it, and a key is searched for in it. The functions keep no
 * state, and unknown text comes back as an empty optional instead of a default, so the caller
 * decides what to do.
 */
#include "remoteconfig/ServerFeature.h"

#include <array>

namespace {

// Position is the only link to the enum, so a key must be added, moved or removed here and in
// ServerFeature together, with kServerFeatureCount adjusted. For example voiceAgent has value 15
// and reads entry 15. A key too few still compiles and leaves a null pointer at the end.
constexpr std::array<const char *, kServerFeatureCount> kKeys = {
    "spaceHoldToTalk",
    "spaceHoldGlow",
    "voiceFlowGlow",
    "voiceWaveGlow",
    "microphoneThemes",
    "letterSwipeUp",
    "handwritingKeyboard",
    "strokeKeyboard",
    "zhuyinKeyboard",
    "voiceSoulShortcut",
    "splitKeyboard",
    "japaneseKanaKeyboard",
    "vietnameseKeyboard",
    "vietnameseSmartInput",
    "koreanKeyboard",
    "voiceAgent",
    "sayIt",
    "writingAssistant",
    "translation",
    "knowledgeBase",
    "cloudContinuation",
    "smartCorrection",
    "localPrediction",
    "historySync",
    "historyExport",
    "webSearch",
    "imageUnderstanding",
    "memory",
    "dictionaryLearning",
    "pinyinEnglishWords",
    "keyboardSkin",
    "keyboardSkinGenerate",
    "announcements",
    "voiceSoulShortcutToggle",
    "textCard",
    "textCardHideLogo",
    "textCardSignature",
    "textCardKeywords",
    "settingsSync",
    "clipboardSync",
    "clipboardSplit",
    "accountDeletion",
    "bluetoothMicrophone",
    "inputMethodSwitch",
    "feedbackForm",
    "voiceMiniLayout",
    "microphoneDirection",
    "keyboardCaptureFirst",
    "capsuleMotion",
    "keyboardCaptureVoiceProcessing",
    "voiceLiveCaptions",
    "voiceAutoSend",
    "lumaroAvatar",
    "offlineDictation",
    "dictationHistoryHints",
    "dictationSpeakerFocus",
    "keyboardToolbarTools",
    "personalTypingPacks",
    "assistantComposeBox",
};

} // namespace

QString serverFeatureKey(ServerFeature feature)
{
    return QString::fromLatin1(kKeys[std::size_t(feature)]);
}

std::optional<ServerFeature> serverFeatureFromKey(const QString &key)
{
    // The compare is exact and case-sensitive: "VoiceAgent" finds nothing.
    for (int i = 0; i < kServerFeatureCount; ++i) {
        if (key == QLatin1String(kKeys[std::size_t(i)]))
            return ServerFeature(i);
    }
    return std::nullopt;
}

ServerFeatureState defaultServerFeatureState(ServerFeature feature)
{
    switch (feature) {
    case ServerFeature::cloudContinuation:
    case ServerFeature::smartCorrection:
    case ServerFeature::keyboardSkinGenerate:
    case ServerFeature::textCardHideLogo:
    case ServerFeature::keyboardCaptureVoiceProcessing:
    case ServerFeature::offlineDictation:
        return ServerFeatureState::off;
    // A newly added feature lands here and is on unless it gets a case above.
    default:
        return ServerFeatureState::on;
    }
}

QString serverFeatureStateRawValue(ServerFeatureState state)
{
    return state == ServerFeatureState::on ? QStringLiteral("on") : QStringLiteral("off");
}

std::optional<ServerFeatureState> serverFeatureStateFromRawValue(const QString &raw)
{
    if (raw == QLatin1String("on"))
        return ServerFeatureState::on;
    if (raw == QLatin1String("off"))
        return ServerFeatureState::off;
    return std::nullopt;
}
