#pragma once

#include "core/CancelToken.h"
#include "platform/speech/SpeechRecognition.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

class SampleQueue;

// One on-device transcription of live audio. The owner offers captured chunks with feed() from
// any thread; a worker thread of the session's own converts them, runs the recognizer and posts
// caption text to the update handler on the thread of the update context (the GUI thread). The
// owner stops it with stop() (or by dropping it): the worker is cancelled, then the input closed.
//
// The static helpers are shared by every on-device path: locale mapping, the candidate
// transcribers of a locale and their model assets, hints. They block on the platform's
// recognition, so they run on worker threads (they are quick here, where models are never
// downloaded).
class VeskLiveCaptionSession {
public:
    // One chunk of mono audio: floats, or bytes holding native-order 32-bit floats.
    using Samples = std::variant<std::vector<float>, QByteArray>;
    [[nodiscard]] static qint64 frameCount(const Samples &samples);

    // Counters and state of one session, shared by the feeding thread, the worker and its helpers.
    struct Diagnostics {
        QString engine = QStringLiteral("none");
        qint64 offered = 0;
        qint64 refused = 0;
        qint64 convertFailed = 0;
        qint64 pendingFrames = 0;
        qint64 peakPendingMs = 0;
        qint64 prepareMs = -1;
        qint64 firstTextMs = -1;
        qint64 updates = 0;
        QString end = QStringLiteral("running");
        QString steps;

        // The first ending wins.
        void settle(const QString &value);
        // "complete" with a text, "noText" without, unless already ended.
        void settleEnd(const std::optional<QString> &text);
    };
    // Diagnostics under a plain mutex; every access holds it for a few field updates only.
    struct Trace {
        mutable std::mutex mutex;
        Diagnostics value;
        template<typename F>
        auto with(F &&f)
        {
            std::lock_guard lock(mutex);
            return f(value);
        }
        [[nodiscard]] Diagnostics snapshot() const
        {
            std::lock_guard lock(mutex);
            return value;
        }
    };

    // Caption text (or the preparing notice); called on the update context's thread.
    using UpdateHandler = std::function<void(const QString &)>;

    struct Options {
        QString locale;
        quint64 generation = 0;
        QString source;
        bool collectsTranscript = false;
        double sampleRate = 0;
        float gain = 1.0f;
        bool fullTranscript = false;
        bool noAssetInstall = false;
        std::function<QStringList()> hints; // called at most once, on the worker, when collecting
        UpdateHandler onUpdate;
        QObject *updateContext = nullptr; // default: the application object
    };

    // Creates the session and starts its worker at once. None when the sample rate is not finite
    // and positive or four seconds of it are not a whole frame: such audio gets no session.
    [[nodiscard]] static std::shared_ptr<VeskLiveCaptionSession> create(Options options);
    ~VeskLiveCaptionSession();
    VeskLiveCaptionSession(const VeskLiveCaptionSession &) = delete;
    VeskLiveCaptionSession &operator=(const VeskLiveCaptionSession &) = delete;

    // Admits the chunk while at most four seconds of audio wait for the recognizer; false when
    // refused. Never blocks beyond a few counter updates.
    bool feed(Samples chunk);
    // Cancels the worker, then closes the input.
    void stop();
    // Closes the input only: the analysis runs to the end of what was offered (and a collecting
    // session finalizes its transcript).
    void finishInput();

    [[nodiscard]] qint64 backlogFrames() const { return m_backlogFrames; }
    [[nodiscard]] Diagnostics diagnostics() const;
    // Waits at most `timeout` for the worker to end; whether it has.
    [[nodiscard]] bool waitForWorker(std::chrono::milliseconds timeout) const;
    // The worker's result: the collected transcript (only when collecting and finalized).
    [[nodiscard]] std::optional<QString> workerResult() const;

    // Appends "name@ms" (ms since `since`, seconds of uptime) to the steps.
    static void markStep(const QString &name, double since, Trace &trace);

    // Locales.
    // The speech locale of an interface language code ("zh-Hans" → "zh-CN"); any other text as
    // it stands (exact, case-sensitive).
    [[nodiscard]] static QString speechLocaleIdentifier(const QString &languageCode);
    // "zh-CN", "zh-TW", "ja-JP", "ko-KR": live captions try the dictation transcriber first.
    [[nodiscard]] static bool isDictationFirstLocale(const QString &locale);
    [[nodiscard]] static bool isJapaneseOrKorean(const QString &locale);

    // The transcribers that support `locale`, in the order to try them: the speech transcriber,
    // then the dictation one (or the other way round when preferDictation).
    [[nodiscard]] static QList<TranscriberModule> makeModules(const QString &locale, bool preferDictation);
    // false: a candidate's model is installed; true: one is supported but must be installed
    // first; none: no candidate supports the locale.
    [[nodiscard]] static std::optional<bool> assetInstallNeeded(const QString &locale);
    // Releases reserved locales until the module's locale fits, never the interface language's.
    static void freeLanguageSlots(const TranscriberModule &module);
    // Installs a model for `locale` if one is missing; whether one ends up installed.
    [[nodiscard]] static bool ensureAssetsInstalled(const QString &locale, const std::optional<QStringList> &hints);
    // Brings the module's model as far towards installed as allowed; its status after. Throws
    // SpeechError from reservation and installation.
    [[nodiscard]] static SpeechAssetStatus ensureAssets(const TranscriberModule &module, bool allowInstall);
    // Posts the "model being prepared" notice through `post` when a model must still be installed
    // and no caption has been shown yet.
    static void noticeModelPreparation(const QString &locale, bool enabled, Trace &trace, const CancelToken &cancel,
                                       const std::function<void(const QString &)> &post);
    // Hands hint phrases to the analyzer; whether it took them (false for none, without asking).
    [[nodiscard]] static bool applyContextualStrings(const QStringList &phrases, SpeechAnalyzer &analyzer);

    // Signals the end of the analysis input (or of the result collection) to the waiting run.
    class EndSignal {
    public:
        void finish();
        // Until finished or `cancel` fires.
        void wait(const CancelToken &cancel);
        [[nodiscard]] bool isFinished() const;

    private:
        mutable std::mutex m_mutex;
        std::condition_variable m_changed;
        bool m_finished = false;
        bool m_cancelled = false;
    };

    // Reads an analyzer's results until they end: posts each changed caption (the last 96
    // characters) through `post`, counts updates and the first-text time, and returns the
    // collected transcript when asked for one. Finishes `endSignal` on every exit; throws the
    // analyzer's error, or CancelledError when a result arrives after `cancel` fired.
    struct Collection {
        QString locale; // of the module: Japanese and Chinese text is tidied
        quint64 generation = 0;
        QString source;
        double startUptime = 0;
        double preparedAt = 0;
        bool collectsTranscript = false;
        bool fullTranscript = false;
        Trace *trace = nullptr;
        std::shared_ptr<EndSignal> endSignal;
        std::function<void(const QString &)> post; // none for files
    };
    [[nodiscard]] static std::optional<QString> collectResults(SpeechAnalyzer &analyzer, const Collection &collection,
                                                               const CancelToken &cancel);

    // Transcribes a finished recording on the device: a WAV file (at any rate), or a stored Opus
    // packet stream. Blocks until done, so it runs on a worker thread. None when no installed model
    // serves `locale` (the file is then never read) or nothing was recognised. Throws
    // HistoryRecording::ExportError or FileReadError when the recording cannot be read, SpeechError
    // when the recognition fails, and CancelledError when `cancel` fires first. A temporary copy it
    // makes is gone when it returns; the recording itself is never changed.
    [[nodiscard]] static std::optional<QString> transcribeRecording(const QString &recording, const QString &locale,
                                                                    const QStringList &dictionaryEntries,
                                                                    const CancelToken &cancel = {});

    struct Shared;

private:
    VeskLiveCaptionSession() = default;

    std::shared_ptr<Shared> m_shared;
    qint64 m_backlogFrames = 0;
    bool m_collectsTranscript = false;
    QString m_locale;
};
