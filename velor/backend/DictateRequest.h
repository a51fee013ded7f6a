#pragma once

#include "context/ActiveSoulPayload.h"
#include "delivery/DictateUploadForm.h"
#include "delivery/RecognitionReference.h"
#include "audio/UploadStream.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// One dictation as the callers hand it to the backend client: the recording (or a transcript made
// on the device) and everything the backend may use to recognise and polish it.
struct DictateRequest {
    QUrl audioURL; // the WAV capture file, or a stored ".opus" file when a dictation is redone
    std::optional<qint64> durationMs;
    QStringList dictionary;
    ActiveSoulPayload activeSoul;
    // The source text of a spoken edit; absent, empty or blank for a plain dictation.
    std::optional<QString> refineFor;
    bool refineBounce = false; // a spoken edit that comes from the edit-first step
    QStringList snippetNames;
    std::optional<QString> frontmostAppBundleId;
    std::optional<QString> frontmostAppName;
    std::optional<QString> browserPageTitle;
    QString contextBefore;
    QString contextAfter;
    std::optional<RecognitionReference> recentDictation;
    // Receives partial text, from any thread; when set, the answer is streamed.
    std::function<void(const QString &)> onChunk;
    // The account speaker focus filtered the recording for; absent when it was not applied.
    std::optional<QString> speakerFocusAccount;
    // Sent in place of the recording when present; the recording file is then never opened.
    std::optional<DictateUploadForm::DeviceTranscript> deviceTranscript;

    // refineFor is present and not blank.
    [[nodiscard]] bool isSpokenEdit() const;

    // The request's time-out and deadline in seconds: 60 without a duration, else 60 plus half a
    // second per second of recording, kept within 60...300.
    [[nodiscard]] static double timeoutSeconds(std::optional<qint64> durationMs);
};

// The multipart body of POST dictate, built once per call and sent unchanged by every retry:
//   "context"           the context object (dictateContext), sorted keys, "/" written as "\/"
//   "duration_ms"       the duration in decimal, when it is at least 1
//   "stream"            "true", when the caller streams the answer (onChunk)
//   "device_transcript" {"locale", "text"}, when there is one; otherwise
//   "audio"             `audio` with its own file name and content type
namespace DictateRequestBody {

// The context object. `sessionToken` only decides whether the recent dictation belongs to this
// account. The formatting flags come from the standard preferences; the history-hints switch is
// read there under LocalVoice::historyHintsKey().
[[nodiscard]] Json::Value context(const DictateRequest &request, const QString &sessionToken);

// `audio` is needed (and used) only when the request carries no device transcript.
[[nodiscard]] QByteArray make(const QString &boundary, const DictateRequest &request, const QString &sessionToken,
                              const std::optional<AudioUploadPart> &audio);

} // namespace DictateRequestBody
