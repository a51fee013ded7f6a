#pragma once

#include "core/VelorError.h"
#include "speech/MacSessionSpeech.h"

// Stands in for on-device dictation, live captions and speaker focus until they are built: no
// on-device speech, so no short policy and no captions; transcription and filtering fail; no
// speaker focus.
class StandInSessionSpeech final : public MacSessionSpeech {
public:
    class Unavailable final : public VelorError {
    public:
        [[nodiscard]] QString sourceText() const override { return QStringLiteral("未识别到内容，请再说一次"); }
    };

    [[nodiscard]] bool onDeviceSpeechAvailable() const override { return false; }
    [[nodiscard]] std::optional<MacLocalVoice::ShortPolicy> shortOfflineDictation() override { return std::nullopt; }
    [[nodiscard]] bool liveCaptionsEnabled() override { return false; }
    [[nodiscard]] std::shared_ptr<MacCaptionFeed> makeCaptionFeed(const QString &, std::function<void(const QString &)>) override
    {
        return nullptr;
    }
    void stopCaptionFeed(const std::shared_ptr<MacCaptionFeed> &) override {}
    QCoro::Task<QString> transcribeRecording(QString, QString, QStringList) override { throw Unavailable(); co_return {}; }
    [[nodiscard]] std::optional<QString> profileForRecording() override { return std::nullopt; }
    QCoro::Task<QString> filterRecording(QString, QString) override { throw Unavailable(); co_return {}; }
    [[nodiscard]] std::optional<QString> currentAccount() override { return std::nullopt; }
};
