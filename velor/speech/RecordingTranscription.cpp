#include "speech/VeskLiveCaptionSession.h"

#include "audio/AudioConverter.h"
#include "audio/FileReadError.h"
#include "audio/HistoryRecording.h"
#include "context/DictionaryTerm.h"
#include "core/VelorError.h"
#include "platform/files/PrivateTemp.h"
#include "platform/time/Clock.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>

#include <atomic>
#include <mutex>

namespace {

// The samples of an opened recording, handed to the analyzer in blocks; the input ends with them.
class RecordingInput final : public SpeechInput {
public:
    explicit RecordingInput(QByteArray samples) : m_samples(std::move(samples)) {}

    std::optional<QByteArray> next() override
    {
        constexpr qsizetype blockBytes = 3200; // 100 ms at 16 kHz
        if (m_interrupted.load() || m_offset >= m_samples.size())
            return std::nullopt;
        QByteArray block = m_samples.mid(m_offset, blockBytes);
        m_offset += block.size();
        return block;
    }
    void interrupt() override { m_interrupted.store(true); }

private:
    QByteArray m_samples;
    qsizetype m_offset = 0; // the analyzer's thread only
    std::atomic<bool> m_interrupted{false};
};

// The analyzer of one run as a cancellation reaches it from another thread: starting, stopping
// and releasing take turns, so a cancellation never meets a half-started analyzer or one that is
// gone. Results are read without the turn (the analyzer serves them while it is being stopped).
class AnalyzerStop {
public:
    explicit AnalyzerStop(std::unique_ptr<SpeechAnalyzer> analyzer) : m_analyzer(std::move(analyzer)) {}

    [[nodiscard]] SpeechAnalyzer &get() { return *m_analyzer; }
    // Nothing when already stopped.
    void start(const std::shared_ptr<SpeechInput> &input)
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        m_analyzer->prepare(SpeechAudioFormat{});
        m_analyzer->start(input);
    }
    void cancelAndFinishNow()
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        if (m_analyzer)
            m_analyzer->cancelAndFinishNow();
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_analyzer.reset();
    }

private:
    std::mutex m_mutex;
    std::unique_ptr<SpeechAnalyzer> m_analyzer;
    bool m_stopped = false;
};

// Brings a candidate's model as far as installed without downloading anything; a reservation that
// fails is dropped. Its status after.
SpeechAssetStatus readyWithoutInstall(const TranscriberModule &module)
{
    SpeechRecognition &recognition = SpeechRecognition::shared();
    SpeechAssetStatus status = recognition.status({module});
    if (status == SpeechAssetStatus::installed || status == SpeechAssetStatus::unsupported)
        return status;
    VeskLiveCaptionSession::freeLanguageSlots(module);
    if (status == SpeechAssetStatus::supported) {
        if (!module.locale.isEmpty()) {
            try {
                (void)recognition.reserve(module.locale);
            } catch (const std::exception &) {
                // The status read next says whether the model is usable anyway.
            }
        }
        status = recognition.status({module});
    }
    return status;
}

// The recording's 16 kHz mono 16-bit samples. A name ending in ".wav" is read in place; anything
// else is read whole (a stored Opus stream decoded to WAV first) into the temporary file `copy`.
QByteArray openRecording(const QString &recording, TemporaryFileGuard &copy)
{
    if (QFileInfo(recording).suffix() == QLatin1String("wav"))
        return AudioConverter::loadPCM16(recording);

    QFile file(recording);
    if (!file.open(QIODevice::ReadOnly))
        throw HistoryRecording::ExportError(HistoryRecording::ExportError::Kind::unreadable);
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw HistoryRecording::ExportError(HistoryRecording::ExportError::Kind::unreadable);
    if (!HistoryRecording::isWAV(bytes))
        bytes = HistoryRecording::wavDataFromOpusStream(bytes);

    copy = TemporaryFileGuard(PrivateTemp::createUuidFile(QStringLiteral(".wav")));
    if (copy.path().isEmpty())
        throw FileReadError(FileReadError::Kind::unreadable);
    QSaveFile out(copy.path());
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw FileReadError(FileReadError::Kind::unreadable);
    return AudioConverter::loadPCM16(copy.path());
}

} // namespace

std::optional<QString> VeskLiveCaptionSession::transcribeRecording(const QString &recording, const QString &locale,
                                                                   const QStringList &dictionaryEntries,
                                                                   const CancelToken &cancel)
{
    const QStringList hints = DictionaryTerm::contextualStrings(dictionaryEntries);
    const bool preferDictation = !hints.isEmpty() && !isJapaneseOrKorean(locale);
    const QList<TranscriberModule> candidates = makeModules(locale, preferDictation);

    for (const TranscriberModule &module : candidates) {
        cancel.throwIfCancelled();
        if (readyWithoutInstall(module) != SpeechAssetStatus::installed)
            continue;

        // The first installed candidate decides, also when it hears nothing.
        TemporaryFileGuard copy;
        QByteArray samples = openRecording(recording, copy);
        auto input = std::make_shared<RecordingInput>(std::move(samples));
        const auto analyzer = std::make_shared<AnalyzerStop>(SpeechRecognition::shared().makeAnalyzer(module));
        // Cancelling ends the input and stops the analyzer: its results end and the collection
        // sees the end.
        CancelRegistration onCancel = cancel.onCancel([input, analyzer] {
            input->interrupt();
            analyzer->cancelAndFinishNow();
        });
        // However the run ends, no cancellation touches the analyzer once it is gone.
        const auto release = qScopeGuard([&] {
            onCancel.reset();
            analyzer->release();
        });
        cancel.throwIfCancelled();

        Collection collection;
        collection.locale = module.locale;
        collection.generation = 0;
        collection.source = QStringLiteral("offline-history");
        collection.startUptime = Clock::shared().uptimeSeconds();
        collection.preparedAt = Clock::shared().uptimeSeconds();
        collection.collectsTranscript = true;
        collection.fullTranscript = true;

        SpeechAnalyzer &analysis = analyzer->get();
        (void)applyContextualStrings(hints, analysis);
        try {
            analyzer->start(input);
        } catch (...) {
            analyzer->cancelAndFinishNow();
            throw;
        }
        cancel.throwIfCancelled(); // stopped before it started
        std::optional<QString> transcript;
        try {
            transcript = collectResults(analysis, collection, cancel);
        } catch (...) {
            cancel.throwIfCancelled(); // a stopped analysis ends as cancelled, whatever it reported
            throw;
        }
        cancel.throwIfCancelled();
        return transcript;
    }
    return std::nullopt;
}
