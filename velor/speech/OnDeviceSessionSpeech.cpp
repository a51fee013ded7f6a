#include "speech/OnDeviceSessionSpeech.h"

#include "core/Background.h"
#include "speech/MacCaptionFeed.h"
#include "speech/MacSpeakerFocus.h"
#include "speech/MacStreamingSpeakerFocus.h"
#include "speech/OnDeviceSpeech.h"
#include "speech/VeskLiveCaptionSession.h"

#include "platform/preferences/Preferences.h"

OnDeviceSessionSpeech::OnDeviceSessionSpeech(EntitlementsSource entitlements, Preferences *defaults)
    : m_entitlements(std::move(entitlements)), m_defaults(defaults)
{
}

OnDeviceSessionSpeech::~OnDeviceSessionSpeech() { m_cancel.cancel(); }

bool OnDeviceSessionSpeech::onDeviceSpeechAvailable(const QString &locale) const { return OnDeviceSpeech::isAvailable(locale); }

std::optional<MacLocalVoice::ShortPolicy> OnDeviceSessionSpeech::shortOfflineDictation()
{
    return MacLocalVoice::shortOfflineDictation(OnDeviceSpeech::isAvailable, m_entitlements ? m_entitlements() : std::nullopt);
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

bool OnDeviceSessionSpeech::liveCaptionsEnabled()
{
    return MacLocalVoice::liveCaptionsEnabled(OnDeviceSpeech::isAvailable, m_entitlements ? m_entitlements() : std::nullopt,
                                              m_defaults ? *m_defaults : Preferences::standard());
}

std::shared_ptr<MacCaptionFeeding> OnDeviceSessionSpeech::makeCaptionFeed(const QString &locale,
                                                                          std::function<void(const QString &)> update)
{
    return std::make_shared<MacCaptionFeed>(locale, std::move(update));
}

void OnDeviceSessionSpeech::stopCaptionFeed(const std::shared_ptr<MacCaptionFeeding> &feed)
{
    if (const auto captions = std::dynamic_pointer_cast<MacCaptionFeed>(feed))
        captions->stop();
}

std::optional<Entitlements::VoiceFocusConfig> OnDeviceSessionSpeech::voiceFocusConfig() const
{
    const std::optional<Entitlements> entitlements = m_entitlements ? m_entitlements() : std::nullopt;
    return entitlements ? entitlements->voiceFocus : std::nullopt;
}

std::optional<QString> OnDeviceSessionSpeech::profileForRecording()
{
    return MacSpeakerFocus::profileForRecording(voiceFocusConfig(), m_defaults);
}

std::shared_ptr<MacStreamingSpeakerFocus> OnDeviceSessionSpeech::makeStreamingFilter(const QString &path, const QString &account)
{
    return MacSpeakerFocus::makeStreamingFilter(path, account, voiceFocusConfig());
}

QCoro::Task<QString> OnDeviceSessionSpeech::filterRecording(QString path, QString account,
                                                            std::shared_ptr<MacStreamingSpeakerFocus> streaming,
                                                            CancelToken cancel)
{
    // One token for the filter: the round's, also fired when this service shuts down.
    auto either = std::make_shared<CancelSource>(cancel);
    const CancelRegistration shutdown = m_cancel.token().onCancel([either] { either->cancel(); });
    co_return co_await MacSpeakerFocus::filterRecording(std::move(path), std::move(account), std::move(streaming),
                                                        voiceFocusConfig(), either->token());
}

std::optional<QString> OnDeviceSessionSpeech::currentAccount() { return MacSpeakerFocus::currentAccount(); }
