#pragma once

#include "core/CancelToken.h"
#include "speech/LocalVoice.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class CaptionFeeding;
class StreamingSpeakerFocus;

// On-device speech and speaker focus as a voice round uses them: whether the device recognises
// speech in a locale, the short offline policy, live captions and their feed, the transcription
// of a finished recording, and the speaker-focus filter. GUI thread.
class SessionSpeech {
public:
    virtual ~SessionSpeech() = default;

    // Whether this machine recognises speech in `locale` on the device (the rule every on-device
    // path asks first).
    [[nodiscard]] virtual bool onDeviceSpeechAvailable(const QString &locale) const = 0;
    [[nodiscard]] virtual std::optional<LocalVoice::ShortPolicy> shortOfflineDictation() = 0;
    [[nodiscard]] virtual bool liveCaptionsEnabled() = 0;
    // A feed for the recorder that reports caption text (GUI thread) through `update`.
    [[nodiscard]] virtual std::shared_ptr<CaptionFeeding> makeCaptionFeed(const QString &locale,
                                                                         std::function<void(const QString &)> update) = 0;
    // Ends a feed and its recognition.
    virtual void stopCaptionFeed(const std::shared_ptr<CaptionFeeding> &feed) = 0;
    // The text of a finished recording; throws when it cannot be transcribed.
    virtual QCoro::Task<QString> transcribeRecording(QString path, QString locale, QStringList contextualStrings) = 0;

    // Speaker focus: the account whose voice profile filters this recording, or none.
    [[nodiscard]] virtual std::optional<QString> profileForRecording() = 0;
    // A filter that starts on the recording at `path` while it is still being written, for the
    // account profileForRecording() gave; none when nothing can filter. Dropping it stops it.
    [[nodiscard]] virtual std::shared_ptr<StreamingSpeakerFocus> makeStreamingFilter(const QString &path,
                                                                                       const QString &account)
    {
        Q_UNUSED(path);
        Q_UNUSED(account);
        return nullptr;
    }
    // A new file holding the recording with other voices removed, reusing what `streaming` did
    // while recording; throws when it cannot, CancelledError soon after `cancel` fires.
    virtual QCoro::Task<QString> filterRecording(QString path, QString account,
                                                 std::shared_ptr<StreamingSpeakerFocus> streaming,
                                                 CancelToken cancel) = 0;
    // The signed-in account, as speaker focus compares it.
    [[nodiscard]] virtual std::optional<QString> currentAccount() = 0;
};
