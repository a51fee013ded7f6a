/*
 * Connects the voice session to recognition, captions and speaker focus, supplying the
 * entitlements and preferences they decide by. The entitlements source is called again for each
 * decision, and an empty source counts as no entitlements. Transcription and filtering outlast the
 * call that starts them, so both get a token that m_cancel can fire, which the destructor does.
 */
#include "speech/OnDeviceSessionSpeech.h"

#include "core/Background.h"
#include "speech/CaptionFeed.h"
#include "speech/SpeakerFocus.h"
#include "speech/StreamingSpeakerFocus.h"
#include "speech/OnDeviceSpeech.h"
#include "speech/VeskLiveCaptionSession.h"

#include "platform/preferences/Preferences.h"

OnDeviceSessionSpeech::OnDeviceSessionSpeech(EntitlementsSource entitlements, Preferences *defaults)
    : m_entitlements(std::move(entitlements)), m_defaults(defaults)
{
}

OnDeviceSessionSpeech::~OnDeviceSessionSpeech() { m_cancel.cancel(); }

bool OnDeviceSessionSpeech::onDeviceSpeechAvailable(const QString &locale) const { return OnDeviceSpeech::isAvailable(locale); }

std::optional<LocalVoice::ShortPolicy> OnDeviceSessionSpeech::shortOfflineDictation()
{
    // The availability check is passed as a function because LocalVoice works out the locale
    // itself and then asks about it.
    return LocalVoice::shortOfflineDictation(OnDeviceSpeech::isAvailable, m_entitlements ? m_entitlements() : std::nullopt);
}

QCoro::Task<QString> OnDeviceSessionSpeech::transcribeRecording(QString path, QString locale, QStringList contextualStrings)
{
    // Recognition blocks for about a fifth of the recording's length: never on the GUI thread.
    const CancelToken cancel = m_cancel.token();
    // The path, locale, strings and token are captured by value, so the work uses no member of
    // this object from the background thread.
    const std::optional<QString> text = co_await Background::run([path, locale, contextualStrings, cancel] {
        return VeskLiveCaptionSession::transcribeRecording(path, locale, contextualStrings, cancel);
    }).value();
    // A locale without an installed model gives no text and silence may give an empty one; the
    // caller sees an empty string for both.
    co_return text.value_or(QString());
}

bool OnDeviceSessionSpeech::liveCaptionsEnabled()
{
    // Without preferences of its own the service reads the standard ones.
    return LocalVoice::liveCaptionsEnabled(OnDeviceSpeech::isAvailable, m_entitlements ? m_entitlements() : std::nullopt,
                                              m_defaults ? *m_defaults : Preferences::standard());
}

std::shared_ptr<CaptionFeeding> OnDeviceSessionSpeech::makeCaptionFeed(const QString &locale,
                                                                          std::function<void(const QString &)> update)
{
    return std::make_shared<CaptionFeed>(locale, std::move(update));
}

void OnDeviceSessionSpeech::stopCaptionFeed(const std::shared_ptr<CaptionFeeding> &feed)
{
    // The cast gives null for an empty pointer and for another kind of CaptionFeeding, and then
    // there is nothing to stop.
    if (const auto captions = std::dynamic_pointer_cast<CaptionFeed>(feed))
        captions->stop();
}

std::optional<Entitlements::VoiceFocusConfig> OnDeviceSessionSpeech::voiceFocusConfig() const
{
    const std::optional<Entitlements> entitlements = m_entitlements ? m_entitlements() : std::nullopt;
    return entitlements ? entitlements->voiceFocus : std::nullopt;
}

std::optional<QString> OnDeviceSessionSpeech::profileForRecording()
{
    return SpeakerFocus::profileForRecording(voiceFocusConfig(), m_defaults);
}

std::shared_ptr<StreamingSpeakerFocus> OnDeviceSessionSpeech::makeStreamingFilter(const QString &path, const QString &account)
{
    return SpeakerFocus::makeStreamingFilter(path, account, voiceFocusConfig());
}

QCoro::Task<QString> OnDeviceSessionSpeech::filterRecording(QString path, QString account,
                                                            std::shared_ptr<StreamingSpeakerFocus> streaming,
                                                            CancelToken cancel)
{
    // One token for the filter: the round's, also fired when this service shuts down.
    auto either = std::make_shared<CancelSource>(cancel);
    // The registration is a local of the coroutine, so it stays in force across the wait below.
    // Its callback shares ownership of the source and does not refer to this object.
    const CancelRegistration shutdown = m_cancel.token().onCancel([either] { either->cancel(); });
    // The focus configuration is read once, before the wait, so entitlements that change later do
    // not affect a run already started.
    co_return co_await SpeakerFocus::filterRecording(std::move(path), std::move(account), std::move(streaming),
                                                        voiceFocusConfig(), either->token());
}

std::optional<QString> OnDeviceSessionSpeech::currentAccount() { return SpeakerFocus::currentAccount(); }
