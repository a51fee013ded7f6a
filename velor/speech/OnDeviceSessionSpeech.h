#pragma once

#include "core/CancelToken.h"
#include "remoteconfig/Entitlements.h"
#include "speech/SessionSpeech.h"

#include <functional>
#include <optional>

class Preferences;

// On-device speech as the voice session uses it: recognition on the device where a model for the
// locale is installed (OnDeviceSpeech), the account's short offline policy for the interface
// language, live captions (the switch and the caption feed of a recording), the transcription of
// a finished recording on a background thread, and speaker focus (SpeakerFocus: inert while no
// speaker isolation engine is present). GUI thread.
class OnDeviceSessionSpeech final : public SessionSpeech {
public:
    using EntitlementsSource = std::function<std::optional<Entitlements>()>;
    // `defaults`: where the switches live (default: the standard preferences).
    explicit OnDeviceSessionSpeech(EntitlementsSource entitlements, Preferences *defaults = nullptr);
    // Cancels transcriptions still running; they end soon after.
    ~OnDeviceSessionSpeech() override;

    [[nodiscard]] bool onDeviceSpeechAvailable(const QString &locale) const override;
    [[nodiscard]] std::optional<LocalVoice::ShortPolicy> shortOfflineDictation() override;
    // The recognised text, empty when the locale has no installed model or nothing was heard.
    QCoro::Task<QString> transcribeRecording(QString path, QString locale, QStringList contextualStrings) override;

    // The "mac.voice.liveCaptions" switch, read afresh, while the account's live-caption feature is on.
    [[nodiscard]] bool liveCaptionsEnabled() override;
    // A CaptionFeed; its session starts with the recording's first buffer.
    [[nodiscard]] std::shared_ptr<CaptionFeeding> makeCaptionFeed(const QString &locale,
                                                                     std::function<void(const QString &)> update) override;
    void stopCaptionFeed(const std::shared_ptr<CaptionFeeding> &feed) override;
    [[nodiscard]] std::optional<QString> profileForRecording() override;
    [[nodiscard]] std::shared_ptr<StreamingSpeakerFocus> makeStreamingFilter(const QString &path,
                                                                               const QString &account) override;
    // Ends early when the round's `cancel` fires or this service goes away.
    QCoro::Task<QString> filterRecording(QString path, QString account, std::shared_ptr<StreamingSpeakerFocus> streaming,
                                         CancelToken cancel) override;
    [[nodiscard]] std::optional<QString> currentAccount() override;

private:
    EntitlementsSource m_entitlements;
    Preferences *m_defaults;
    [[nodiscard]] std::optional<Entitlements::VoiceFocusConfig> voiceFocusConfig() const;

    CancelSource m_cancel;
};
