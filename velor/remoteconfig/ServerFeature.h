#pragma once

#include <QString>

#include <optional>

// The server's feature switches, in the order the server lists them. The application asks about
// some of them; the others are carried without effect.
enum class ServerFeature {
    spaceHoldToTalk,
    spaceHoldGlow,
    voiceFlowGlow,
    voiceWaveGlow,
    microphoneThemes,
    letterSwipeUp,
    handwritingKeyboard,
    strokeKeyboard,
    zhuyinKeyboard,
    voiceSoulShortcut,
    splitKeyboard,
    japaneseKanaKeyboard,
    vietnameseKeyboard,
    vietnameseSmartInput,
    koreanKeyboard,
    voiceAgent,
    sayIt,
    writingAssistant,
    translation,
    knowledgeBase,
    cloudContinuation,
    smartCorrection,
    localPrediction,
    historySync,
    historyExport,
    webSearch,
    imageUnderstanding,
    memory,
    dictionaryLearning,
    pinyinEnglishWords,
    keyboardSkin,
    keyboardSkinGenerate,
    announcements,
    voiceSoulShortcutToggle,
    textCard,
    textCardHideLogo,
    textCardSignature,
    textCardKeywords,
    settingsSync,
    clipboardSync,
    clipboardSplit,
    accountDeletion,
    bluetoothMicrophone,
    inputMethodSwitch,
    feedbackForm,
    voiceMiniLayout,
    microphoneDirection,
    keyboardCaptureFirst,
    capsuleMotion,
    keyboardCaptureVoiceProcessing,
    voiceLiveCaptions,
    voiceAutoSend,
    lumaroAvatar,
    offlineDictation,
    dictationHistoryHints,
    dictationSpeakerFocus,
    keyboardToolbarTools,
    personalTypingPacks,
    assistantComposeBox,
};
inline constexpr int kServerFeatureCount = 59;

enum class ServerFeatureState { on, off };

// The feature's key in the "features" map ("voiceAgent").
[[nodiscard]] QString serverFeatureKey(ServerFeature feature);
[[nodiscard]] std::optional<ServerFeature> serverFeatureFromKey(const QString &key);
// The state when the server says nothing: off for cloudContinuation, smartCorrection,
// keyboardSkinGenerate, textCardHideLogo, keyboardCaptureVoiceProcessing and offlineDictation;
// on for every other feature.
[[nodiscard]] ServerFeatureState defaultServerFeatureState(ServerFeature feature);

// "on" / "off", and back (exact, case-sensitive).
[[nodiscard]] QString serverFeatureStateRawValue(ServerFeatureState state);
[[nodiscard]] std::optional<ServerFeatureState> serverFeatureStateFromRawValue(const QString &raw);
