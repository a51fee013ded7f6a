#pragma once

#include "core/CancelToken.h"
#include "remoteconfig/Entitlements.h"
#include "speech/MacSessionSpeech.h"
#include "speech/StandInSessionSpeech.h"

#include <functional>
#include <optional>

// On-device speech as the voice session uses it: recognition on the device is always there (over
// pocketsphinx), the account's short offline policy for the interface language, and the
// transcription of a finished recording on a background thread. Live captions and speaker focus
// are still stood in for. GUI thread.
class OnDeviceSessionSpeech final : public MacSessionSpeech {
public:
    using EntitlementsSource = std::function<std::optional<Entitlements>()>;
    explicit OnDeviceSessionSpeech(EntitlementsSource entitlements);
    // Cancels transcriptions still running; they end soon after.
    ~OnDeviceSessionSpeech() override;

    [[nodiscard]] bool onDeviceSpeechAvailable() const override;
    [[nodiscard]] std::optional<MacLocalVoice::ShortPolicy> shortOfflineDictation() override;
    // The recognised text, empty when the locale has no installed model or nothing was heard.
    QCoro::Task<QString> transcribeRecording(QString path, QString locale, QStringList contextualStrings) override;

    [[nodiscard]] bool liveCaptionsEnabled() override { return m_pending.liveCaptionsEnabled(); }
    [[nodiscard]] std::shared_ptr<MacCaptionFeed> makeCaptionFeed(const QString &locale,
                                                                 std::function<void(const QString &)> update) override
    {
        return m_pending.makeCaptionFeed(locale, std::move(update));
    }
    void stopCaptionFeed(const std::shared_ptr<MacCaptionFeed> &feed) override { m_pending.stopCaptionFeed(feed); }
    [[nodiscard]] std::optional<QString> profileForRecording() override { return m_pending.profileForRecording(); }
    QCoro::Task<QString> filterRecording(QString path, QString account) override
    {
        return m_pending.filterRecording(std::move(path), std::move(account));
    }
    [[nodiscard]] std::optional<QString> currentAccount() override { return m_pending.currentAccount(); }

private:
    EntitlementsSource m_entitlements;
    CancelSource m_cancel;
    StandInSessionSpeech m_pending;
};
