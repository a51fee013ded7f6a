#pragma once

#include "core/VelorError.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

// An error of the speaker-isolation engine: its domain and code. Codes 2 and 3 of the engine's own
// domain ("VelorVoiceFocus") are enrollment issues the user can act on; everything else is an
// ordinary failure.
struct VoiceFocusNativeError {
    QString domain;
    qint64 code = 0;
    friend bool operator==(const VoiceFocusNativeError &, const VoiceFocusNativeError &) = default;
};

// The same error thrown through the application's own error flow.
class VoiceFocusEngineError final : public VelorError {
public:
    explicit VoiceFocusEngineError(VoiceFocusNativeError error) : m_error(std::move(error)) {}
    [[nodiscard]] const VoiceFocusNativeError &error() const { return m_error; }
    [[nodiscard]] QString sourceText() const override { return QStringLiteral("声纹录入失败，请重试"); }

private:
    VoiceFocusNativeError m_error;
};

// One open filtering stream of the engine: consecutive pieces of one recording go in with
// appendPCM(), then finish() gives the filtered audio of everything appended. PCM is always 16-bit
// little-endian signed mono at 16 kHz without a header. Used by one thread at a time; a stream
// given up before it is finished is simply destroyed.
class VelorVoiceFocusStream {
public:
    virtual ~VelorVoiceFocusStream() = default;
    // False with `error` set (when given) when the chunk was not taken.
    [[nodiscard]] virtual bool appendPCM(const QByteArray &pcm, VoiceFocusNativeError *error) = 0;
    // The filtered PCM; none with `error` set on failure.
    [[nodiscard]] virtual std::optional<QByteArray> finish(VoiceFocusNativeError *error) = 0;
    // The engine's own summary of the pass; empty without one.
    [[nodiscard]] virtual QString filterSummary() const { return {}; }
};

// The one way into the native speaker-isolation engine: a voice print from a 15-second reading,
// whether a stored print still fits the installed models, and filtering streams. Callable from
// any thread. The engine in use is shared(); without an engine (this build: no speaker isolation
// engine exists for Linux) every call answers "unavailable".
class VelorVoiceFocusNative {
public:
    static inline const QString errorDomain = QStringLiteral("VelorVoiceFocus");
    enum ErrorCode : qint64 { unavailable = 1, unclearReading = 2, mixedSpeakers = 3 };
    using Tuning = std::map<QString, double>;

    virtual ~VelorVoiceFocusNative() = default;

    [[nodiscard]] virtual bool isAvailable() const = 0;
    [[nodiscard]] virtual qint64 engineRevision() const = 0;
    // A profile from exactly 15 s of PCM made with models of `modelEpoch`; none with `error` set
    // (code 2 or 3 when the reading itself was at fault).
    [[nodiscard]] virtual std::optional<QByteArray> profileFromPCM(const QByteArray &pcm, const QString &models,
                                                                   qint64 modelEpoch, VoiceFocusNativeError *error) = 0;
    // 2 and 3: the profile cannot be used with the installed models; anything else: usable.
    [[nodiscard]] virtual qint64 stateOfProfile(const QByteArray &profile, qint64 packModelEpoch,
                                                const std::vector<qint64> &retiredModelEpochs) = 0;
    [[nodiscard]] virtual std::unique_ptr<VelorVoiceFocusStream>
    streamWithProfile(const QByteArray &profile, const QString &models, const Tuning &tuning, qint64 packModelEpoch,
                      const std::vector<qint64> &retiredModelEpochs, VoiceFocusNativeError *error) = 0;

    // With model epoch 1.
    [[nodiscard]] std::optional<QByteArray> profileFromPCM(const QByteArray &pcm, const QString &models,
                                                           VoiceFocusNativeError *error)
    {
        return profileFromPCM(pcm, models, 1, error);
    }
    // With no tuning, pack epoch 1 and no retired epochs.
    [[nodiscard]] std::unique_ptr<VelorVoiceFocusStream> streamWithProfile(const QByteArray &profile,
                                                                           const QString &models,
                                                                           VoiceFocusNativeError *error)
    {
        return streamWithProfile(profile, models, {}, 1, {}, error);
    }

    // 2 or 3 for the engine's enrollment issues of those codes in its own domain; 0 otherwise.
    [[nodiscard]] static qint64 enrollmentIssueForError(const VoiceFocusNativeError &error);
    // The domain and code of any error as the bridge classifies them: the engine's own errors
    // keep theirs; every other error has no engine domain.
    [[nodiscard]] static VoiceFocusNativeError nativeError(const std::exception_ptr &error);

    // The engine in use: the one a test installed, else the built-in unavailable one.
    [[nodiscard]] static VelorVoiceFocusNative &shared();
    static void setShared(VelorVoiceFocusNative *engine);
};

// The built-in bridge with no engine behind it: never available, revision 0, every operation fails
// with code 1 of the engine's domain, and every profile reads as unusable (3).
class UnavailableVoiceFocusNative final : public VelorVoiceFocusNative {
public:
    [[nodiscard]] bool isAvailable() const override { return false; }
    [[nodiscard]] qint64 engineRevision() const override { return 0; }
    [[nodiscard]] std::optional<QByteArray> profileFromPCM(const QByteArray &, const QString &, qint64,
                                                           VoiceFocusNativeError *error) override;
    [[nodiscard]] qint64 stateOfProfile(const QByteArray &, qint64, const std::vector<qint64> &) override { return 3; }
    [[nodiscard]] std::unique_ptr<VelorVoiceFocusStream> streamWithProfile(const QByteArray &, const QString &,
                                                                           const Tuning &, qint64,
                                                                           const std::vector<qint64> &,
                                                                           VoiceFocusNativeError *error) override;
    using VelorVoiceFocusNative::profileFromPCM;
    using VelorVoiceFocusNative::streamWithProfile;
};
