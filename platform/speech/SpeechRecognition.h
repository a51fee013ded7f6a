#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

// On-device speech recognition, shaped like what the live captions and the recording
// transcription ask of it: transcriber modules addressed by locale, an inventory of their model
// assets, and an analyzer that turns pulled 16-bit audio into a sequence of results.

enum class TranscriberKind {
    speech,    // general transcription, progressive results
    dictation, // short dictation
};

// A transcriber configured for one supported locale ("en-US").
struct TranscriberModule {
    TranscriberKind kind = TranscriberKind::speech;
    QString locale;
    friend bool operator==(const TranscriberModule &, const TranscriberModule &) = default;
};

enum class SpeechAssetStatus { unsupported, supported, downloading, installed };
[[nodiscard]] QString speechAssetStatusName(SpeechAssetStatus status); // "installed" …

// The only audio format analyzers take here: mono signed 16-bit little-endian samples.
struct SpeechAudioFormat {
    double sampleRate = 16000;
    friend bool operator==(const SpeechAudioFormat &, const SpeechAudioFormat &) = default;
};

// One recognition result. A volatile result (isFinal false) is replaced by the next result of
// the same stretch of speech; a final one is settled. Texts are meant to be joined as they stand.
struct SpeechResult {
    QString text;
    bool isFinal = false;
    friend bool operator==(const SpeechResult &, const SpeechResult &) = default;
};

class SpeechError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Audio pulled by an analyzer, on the analyzer's own thread.
class SpeechInput {
public:
    virtual ~SpeechInput() = default;
    // Blocks until the next chunk of samples in the prepared format; none once the input has
    // ended. Must return none soon after interrupt().
    virtual std::optional<QByteArray> next() = 0;
    // Ends the waiting: called by the analyzer when it is cancelled.
    virtual void interrupt() = 0;
};

// One analysis. prepare(), then start() once; results are read with nextResult() from any one
// thread while the analysis runs.
class SpeechAnalyzer {
public:
    virtual ~SpeechAnalyzer() = default;
    // Loads what the analysis needs (may take a second). Throws SpeechError.
    virtual void prepare(const SpeechAudioFormat &format) = 0;
    // Starts pulling `input` on a thread of the analyzer's own. Throws SpeechError.
    virtual void start(std::shared_ptr<SpeechInput> input) = 0;
    // Analyses a 16 kHz mono 16-bit WAV file; with finishAfterFile the results end with the file.
    virtual void startFile(const QString &path, bool finishAfterFile) = 0;
    // Hint phrases; false when not accepted.
    virtual bool setContext(const QStringList &phrases) = 0;
    // Waits until the input has ended and every result of it has been delivered. Throws
    // SpeechError when the analysis failed.
    virtual void finalizeThroughEndOfInput() = 0;
    // Stops at once; the result sequence ends.
    virtual void cancelAndFinishNow() = 0;
    // Waits at most `timeout` for the next result. Returns the result, or none with `finished`
    // set once the sequence has ended (none with finished false: nothing yet). Throws SpeechError
    // when the analysis failed.
    virtual std::optional<SpeechResult> nextResult(std::chrono::milliseconds timeout, bool &finished) = 0;
};

// An installation of model assets.
class SpeechAssetInstallation {
public:
    virtual ~SpeechAssetInstallation() = default;
    // Throws SpeechError.
    virtual void downloadAndInstall() = 0;
};

class SpeechRecognition {
public:
    virtual ~SpeechRecognition() = default;

    // The platform's recognition (pocketsphinx); replaceable for tests. Its module is opened by
    // the first call; without the module no locale is supported.
    static SpeechRecognition &shared();
    // Installs `recognition` as shared() until reset with nullptr. Not owned.
    static void setShared(SpeechRecognition *recognition);
    // A recognition of the platform's own, its models read from `modelDirectory` (the system's
    // when empty); one that supports no locale when its module is missing.
    [[nodiscard]] static std::unique_ptr<SpeechRecognition> makePlatformRecognition(const QString &modelDirectory = {});

    // The supported locale equivalent to `locale`, or none.
    virtual std::optional<QString> supportedLocale(TranscriberKind kind, const QString &locale) = 0;

    virtual SpeechAssetStatus status(const QList<TranscriberModule> &modules) = 0;
    // None when nothing needs installing. Throws SpeechError.
    virtual std::unique_ptr<SpeechAssetInstallation> installationRequest(const QList<TranscriberModule> &modules) = 0;
    virtual QStringList reservedLocales() = 0;
    virtual int maximumReservedLocales() = 0;
    virtual bool reserve(const QString &locale) = 0;
    virtual bool release(const QString &locale) = 0;

    // The analyzer's preferred format for the modules, or none.
    virtual std::optional<SpeechAudioFormat> bestFormat(const QList<TranscriberModule> &modules) = 0;
    virtual std::unique_ptr<SpeechAnalyzer> makeAnalyzer(const TranscriberModule &module) = 0;
};
