#include "speech/OnDeviceSessionSpeech.h"

#include "core/Background.h"
#include "speech/OnDeviceSpeech.h"
#include "speech/VeskLiveCaptionSession.h"

OnDeviceSessionSpeech::OnDeviceSessionSpeech(EntitlementsSource entitlements) : m_entitlements(std::move(entitlements))
{
}

OnDeviceSessionSpeech::~OnDeviceSessionSpeech() { m_cancel.cancel(); }

bool OnDeviceSessionSpeech::onDeviceSpeechAvailable() const { return OnDeviceSpeech::isAvailable(); }

std::optional<MacLocalVoice::ShortPolicy> OnDeviceSessionSpeech::shortOfflineDictation()
{
    return MacLocalVoice::shortOfflineDictation(onDeviceSpeechAvailable(),
                                                m_entitlements ? m_entitlements() : std::nullopt);
}

QCoro::Task<QString> OnDeviceSessionSpeech::transcribeRecording(QString path, QString locale, QStringList contextualStrings)
{
    // Recognition blocks for about a fifth of the recording's length: never on the GUI thread.
    const CancelToken cancel = m_cancel.token();
    const std::optional<QString> text = co_await Background::run([path, locale, contextualStrings, cancel] {
        return VeskLiveCaptionSession::transcribeRecording(path, locale, contextualStrings, cancel);
    }).value();
    co_return text.value_or(QString());
}
