#pragma once

#include "core/CancelToken.h"
#include "remoteconfig/Entitlements.h"
#include "speech/SpeakerFocusFailure.h"

#include <QByteArray>
#include <QCoroTask>
#include <QLoggingCategory>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

// Speaker focus logs: "ai.velor.mac.voice-focus-enrollment", lower-case lines without an area tag.
Q_DECLARE_LOGGING_CATEGORY(lcVoiceFocus)

class StreamingSpeakerFocus;
class VelorVoiceFocusStream;
class Preferences;

// Speaker focus: a voice print enrolled from a 15-second reading, kept per account in the keychain,
// a per-account switch, and at the start of each dictation round the decision whether the
// recording is to be filtered down to that voice. Entry points run on the GUI thread; profile
// generation and filtering run on the background pool. Every state belongs to an account key
// (SessionKeychain::accountKey of the stored session).
namespace SpeakerFocus {

using Config = std::optional<Entitlements::VoiceFocusConfig>;

inline const QString kProfileService = QStringLiteral("ai.velor.mac.voice-focus.v1");
// Bytes of 16 kHz 16-bit mono PCM the engine takes for a profile (15 s), and the least a reading
// must hold before it is padded up to that (14.75 s).
inline constexpr qsizetype kProfileBytes = 480'000;
inline constexpr qsizetype kMinimumReadingBytes = 472'000;

// The account key of the signed-in user; none when signed out or the session cannot be read.
[[nodiscard]] std::optional<QString> currentAccount();
// "ai.velor.mac.voice-focus.v1." + the account key.
[[nodiscard]] QString switchKey(const QString &account);
[[nodiscard]] bool isEnabled(Preferences *defaults = nullptr);
// Does nothing when signed out.
void setEnabled(bool enabled, Preferences *defaults = nullptr);
[[nodiscard]] bool hasProfile();
// Deletes the current account's profile (no item is success) and turns its switch off; a keychain
// failure throws SessionKeychain::Failure and leaves the switch. Nothing when signed out.
void deleteProfile(Preferences *defaults = nullptr);
// The account's profile; none when there is none. Throws SessionKeychain::Failure on a keychain error.
[[nodiscard]] std::optional<QByteArray> readProfile(const QString &account);
// Creates or replaces the account's profile item. Callers go through
// SessionKeychain::lockedStoreVoiceFocusProfile, which holds the session lock around it.
void storeProfile(const QByteArray &profile, const QString &account);

// <local data container>/VoiceFocusModels/<sha256>; empty when there is no data container.
[[nodiscard]] QString packFolder(const QString &sha256);
// The folder the shipped models would sit in (the application's shared data).
[[nodiscard]] QString bundledModelsFolder();
// The models folder to use now: none while the engine is unavailable; the shipped one when it
// holds models/overlap.onnx; else the bundle's pack when its folder is ready.
[[nodiscard]] std::optional<QString> installedModelsFolder();
// Speaker focus can be offered: the engine is there and models are installed or installable.
[[nodiscard]] bool isAvailable();
// Installs the bundle's pack. SpeakerFocusFailure(resources) without a pack source or folder.
QCoro::Task<> installModelPack(CancelToken cancel = {});

// The account this round is filtered for, or none (switch off, nothing to filter with, or a
// profile the installed models no longer take).
[[nodiscard]] std::optional<QString> profileForRecording(const Config &config, Preferences *defaults = nullptr);

// The profile of a reading: converts it to 16 kHz mono, refuses it below 14.75 s (tooShort), pads
// or cuts it to 15 s and asks the engine. Blocks: background pool only.
[[nodiscard]] QByteArray generateProfile(const QString &recording, const QString &models);
// Enrolls a reading for `account` (the account signed in when it started): generates the profile
// on the background pool, checks the account and the engine again and stores it; a first
// enrollment (`enablesAfterSaving`) also turns the switch on. GUI thread.
QCoro::Task<> enroll(QString recording, QString account, bool enablesAfterSaving, CancelToken cancel = {},
                     Preferences *defaults = nullptr);

// "stage=<stage> domain=<domain> code=<code>" at error level.
void logFailure(const QString &stage, const std::exception_ptr &error);

// A streaming filter over the recording being written, for the account; none when nothing can
// filter for it. GUI thread.
[[nodiscard]] std::shared_ptr<StreamingSpeakerFocus> makeStreamingFilter(const QString &recording,
                                                                            const QString &account,
                                                                            const Config &config);
// The recording filtered to the account's voice, as a new WAV file in the private temporary
// folder that the caller owns. Takes over `streaming` (its progress is reused when it matches the
// finished recording). Throws SpeakerFocusFailure (profile, noSpeech), engine errors, or
// CancelledError; no output file is left on failure. GUI thread.
QCoro::Task<QString> filterRecording(QString recording, QString account,
                                     std::shared_ptr<StreamingSpeakerFocus> streaming, Config config,
                                     CancelToken cancel = {});

// Appends `pcm` from byte `start` to the end in chunks of 6,400 bytes (200 ms; the last may be
// shorter), checking `cancel` before each; an engine refusal throws VoiceFocusEngineError.
void appendRemainder(VelorVoiceFocusStream &stream, const QByteArray &pcm, qint64 start, const CancelToken &cancel);

} // namespace SpeakerFocus
