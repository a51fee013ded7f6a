// On-device speech: what the capture thread pays to offer a chunk, what the analyzer's thread
// pays to convert one, and how fast pocketsphinx decodes speech with a loaded decoder.
// Budgets: feed() of 1,024 frames ≤ 5 µs with the chunk copy and no other allocation; one 20 ms
// 48 kHz chunk through the analyzer feed ≤ 0.2 ms; 5 s of speech decoded in ≤ 2.5 s (real-time
// factor ≤ 0.5 on one core); a 5 s WAV recording transcribed by transcribeRecording with the
// decoder loaded in ≤ 3 s on one core.
#include "AllocationCount.h"

#include "audio/AudioConverter.h"
#include "platform/speech/SpeechRecognition.h"
#include "speech/AnalyzerFeed.h"
#include "speech/VeskLiveCaptionSession.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A recognition whose analyzer takes every chunk at once, so the backlog never fills.
class DrainingRecognition final : public SpeechRecognition {
    class Analyzer final : public SpeechAnalyzer {
    public:
        ~Analyzer() override { cancelAndFinishNow(); }
        void prepare(const SpeechAudioFormat &) override {}
        void start(std::shared_ptr<SpeechInput> input) override
        {
            m_input = std::move(input);
            m_thread = std::thread([this] {
                while (m_input->next()) {
                }
                m_done.store(true);
            });
        }
        void startFile(const QString &, bool) override {}
        bool setContext(const QStringList &) override { return false; }
        void finalizeThroughEndOfInput() override
        {
            if (m_thread.joinable())
                m_thread.join();
        }
        void cancelAndFinishNow() override
        {
            if (m_input)
                m_input->interrupt();
            if (m_thread.joinable())
                m_thread.join();
            m_done.store(true);
        }
        std::optional<SpeechResult> nextResult(std::chrono::milliseconds timeout, bool &finished) override
        {
            finished = m_done.load();
            if (!finished)
                std::this_thread::sleep_for(std::min(timeout, std::chrono::milliseconds(5)));
            return std::nullopt;
        }

    private:
        std::shared_ptr<SpeechInput> m_input;
        std::thread m_thread;
        std::atomic<bool> m_done{false};
    };

public:
    std::optional<QString> supportedLocale(TranscriberKind kind, const QString &locale) override
    {
        return kind == TranscriberKind::speech ? std::optional<QString>(locale) : std::nullopt;
    }
    SpeechAssetStatus status(const QList<TranscriberModule> &) override { return SpeechAssetStatus::installed; }
    std::unique_ptr<SpeechAssetInstallation> installationRequest(const QList<TranscriberModule> &) override
    {
        return nullptr;
    }
    QStringList reservedLocales() override { return {}; }
    int maximumReservedLocales() override { return 10; }
    bool reserve(const QString &) override { return true; }
    bool release(const QString &) override { return false; }
    std::optional<SpeechAudioFormat> bestFormat(const QList<TranscriberModule> &) override
    {
        return SpeechAudioFormat{16000};
    }
    std::unique_ptr<SpeechAnalyzer> makeAnalyzer(const TranscriberModule &) override
    {
        return std::make_unique<Analyzer>();
    }
};

void BM_SessionFeed1024(benchmark::State &state)
{
    DrainingRecognition recognition;
    SpeechRecognition::setShared(&recognition);
    VeskLiveCaptionSession::Options options;
    options.locale = QStringLiteral("en-US");
    options.sampleRate = 16000;
    auto session = VeskLiveCaptionSession::create(options);
    const std::vector<float> chunk(1024, 0.1f);
    const long long before = AllocationCount::onThisThread();
    for (auto _ : state)
        benchmark::DoNotOptimize(session->feed(chunk)); // the copy is part of the offer
    state.counters["allocationsPerFeed"]
        = benchmark::Counter(double(AllocationCount::onThisThread() - before) / double(state.iterations()));
    state.counters["refused"] = double(session->diagnostics().refused);
    session->stop();
    (void)session->waitForWorker(30s);
    session.reset();
    SpeechRecognition::setShared(nullptr);
}
BENCHMARK(BM_SessionFeed1024)->Unit(benchmark::kMicrosecond);

void BM_AnalyzerFeedChunk48k(benchmark::State &state)
{
    auto queue = std::make_shared<SampleQueue>();
    auto trace = std::make_shared<VeskLiveCaptionSession::Trace>();
    AnalyzerFeed feed(queue, 1.0f, AudioConverter::create(*PCMFormat::standard(48000, 1)), trace,
                      std::make_shared<VeskLiveCaptionSession::EndSignal>());
    std::vector<float> chunk(960);
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = float(0.3 * std::sin(double(i) * 0.05));
    const VeskLiveCaptionSession::Samples samples(chunk);
    for (auto _ : state)
        benchmark::DoNotOptimize(feed.convert(samples));
}
BENCHMARK(BM_AnalyzerFeedChunk48k)->Unit(benchmark::kMicrosecond);

// Five seconds of spoken English (espeak-ng) as a 16 kHz mono 16-bit WAV in `dir`; empty on failure.
QString fiveSecondsOfSpeech(const QTemporaryDir &dir)
{
    const QString spoken = dir.filePath(QStringLiteral("spoken.wav"));
    const QString wav = dir.filePath(QStringLiteral("spoken16k.wav"));
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"),
                 {"-v", "en-us", "-s", "150", "-w", spoken,
                  "hello world, this is a short test of speech recognition on the desktop, one two three four five"});
    if (!espeak.waitForFinished(60000) || espeak.exitCode() != 0)
        return {};
    QProcess sox;
    sox.start(QStringLiteral("sox"), {spoken, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", wav,
                                      "pad", "0", "5", "trim", "0", "5"});
    if (!sox.waitForFinished(60000) || sox.exitCode() != 0)
        return {};
    return wav;
}

// Five seconds of spoken English through a decoder that is already loaded.
void BM_DecodeFiveSecondsOfSpeech(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString wav = fiveSecondsOfSpeech(dir);
    if (wav.isEmpty()) {
        state.SkipWithError("espeak-ng or sox failed");
        return;
    }
    const auto recognition = SpeechRecognition::makePlatformRecognition();
    const TranscriberModule module{TranscriberKind::speech, QStringLiteral("en-US")};
    {
        auto warm = recognition->makeAnalyzer(module); // load the decoder once
        warm->prepare(SpeechAudioFormat{16000});
    }
    for (auto _ : state) {
        auto analyzer = recognition->makeAnalyzer(module);
        analyzer->prepare(SpeechAudioFormat{16000});
        analyzer->startFile(wav, true);
        analyzer->finalizeThroughEndOfInput();
    }
    state.counters["realTimeFactor"] = benchmark::Counter(5.0 * double(state.iterations()),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecodeFiveSecondsOfSpeech)->Unit(benchmark::kMillisecond)->UseRealTime();

// A finished 5 s recording transcribed on the device, read in place, once the decoder is loaded.
void BM_TranscribeRecordingFiveSeconds(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString wav = fiveSecondsOfSpeech(dir);
    if (wav.isEmpty()) {
        state.SkipWithError("espeak-ng or sox failed");
        return;
    }
    (void)VeskLiveCaptionSession::transcribeRecording(wav, QStringLiteral("en-US"), {}); // loads the decoder
    for (auto _ : state) {
        const std::optional<QString> text = VeskLiveCaptionSession::transcribeRecording(wav, QStringLiteral("en-US"), {});
        if (!text) {
            state.SkipWithError("nothing recognised");
            return;
        }
        benchmark::DoNotOptimize(text->size());
    }
}
BENCHMARK(BM_TranscribeRecordingFiveSeconds)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
