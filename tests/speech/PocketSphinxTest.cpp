// pocketsphinx analyses spoken English (espeak-ng, converted to 16 kHz) from a file and from
// pulled 20 ms chunks; a model that does not load is offered no more.
#include "platform/speech/SpeechRecognition.h"
#include "speech/OnDeviceSpeech.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <condition_variable>
#include <deque>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// Closeable queue of chunks, fed by the test.
class QueueInput final : public SpeechInput {
public:
    // Chunks are accepted whether or not the queue is closed. The test thread pushes while the
    // analyzer may be reading, so every access to the deque holds the mutex.
    void push(QByteArray chunk)
    {
        std::lock_guard lock(m_mutex);
        m_chunks.push_back(std::move(chunk));
        m_changed.notify_all();
    }
    // The flag is set under the mutex so that a reader between testing the condition and going to
    // sleep cannot miss the wake-up. Chunks already queued stay.
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }
    // Blocks until there is a chunk or the queue is closed. Chunks are looked at before the flag,
    // so a closed queue is drained first: two pushes and a close give two chunks, then nullopt on
    // each further call.
    std::optional<QByteArray> next() override
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_chunks.empty() || m_closed; });
        if (m_chunks.empty())
            return std::nullopt;
        // The chunk has to be moved out before pop_front() destroys the element it came from.
        QByteArray chunk = std::move(m_chunks.front());
        m_chunks.pop_front();
        return chunk;
    }
    // Wakes a reader blocked in next(), which would otherwise wait for a chunk that no one pushes.
    void interrupt() override { close(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_chunks;
    // Never goes back to false, so one QueueInput serves one analysis; chunks() makes a new one
    // for each pass.
    bool m_closed = false;
};

// Every result until the sequence ends (bounded by a generous deadline).
QList<SpeechResult> collect(SpeechAnalyzer &analyzer)
{
    QList<SpeechResult> results;
    QElapsedTimer elapsed;
    elapsed.start();
    bool finished = false;
    // An empty poll does not mean the end, only the finished flag does. Past 120 s the results so
    // far are returned without an error, so callers have to check what they got.
    while (!finished && elapsed.elapsed() < 120000) {
        // A result that arrives together with the finished flag is still kept, because the flag is
        // tested only on the next turn of the loop.
        if (auto result = analyzer.nextResult(200ms, finished))
            results.append(*result);
    }
    return results;
}

// Partial results are skipped and final ones joined without a separator, so any space between two
// of them has to come from the recogniser.
QString finalText(const QList<SpeechResult> &results)
{
    QString text;
    for (const SpeechResult &result : results) {
        if (result.isFinal)
            text += result.text;
    }
    return text;
}

} // namespace

// The spoken fixture is made once and only read afterwards. Each test makes its own recognition,
// so a decoder or a failed model in one does not reach the next.
class PocketSphinxTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // 16 kHz, mono, signed 16-bit, the format the analyzers here are prepared for; chunks() relies
    // on it when it cuts the samples.
    QString m_wav;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString spoken = m_dir.filePath(QStringLiteral("spoken.wav"));
        m_wav = m_dir.filePath(QStringLiteral("spoken16k.wav"));
        QVERIFY(TestHelpers::toolSucceeds(QStringLiteral("espeak-ng"), {"-v", "en-us", "-s", "170", "-w", spoken, "hello world"}));
        // Half a second of silence after the words lets the decoder see the utterance end.
        QVERIFY(TestHelpers::toolSucceeds(QStringLiteral("sox"), {spoken, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", m_wav,
                                            "pad", "0.3", "0.5"}));
    }

    void file()
    {
        const auto recognition = SpeechRecognition::makePlatformRecognition();
        const TranscriberModule module{TranscriberKind::speech, QStringLiteral("en-US")};
        QCOMPARE(recognition->bestFormat({module}), SpeechAudioFormat{16000});
        auto analyzer = recognition->makeAnalyzer(module);
        analyzer->prepare(SpeechAudioFormat{16000});
        // The context words are expected to be turned down, and the analysis must still work
        // afterwards.
        QVERIFY(!analyzer->setContext({QStringLiteral("hello")}));
        analyzer->startFile(m_wav, true);
        const QList<SpeechResult> results = collect(*analyzer);
        analyzer->finalizeThroughEndOfInput();
        const QString text = finalText(results).toLower();
        // One of the two words is enough, so a single misheard word does not fail the test.
        QVERIFY2(text.contains(QLatin1String("hello")) || text.contains(QLatin1String("world")), qPrintable(text));
        QVERIFY(!text.startsWith(QLatin1Char(' ')));
    }

    // Twice through the chunks: the second analysis reuses the kept decoder.
    void chunks()
    {
        QFile file(m_wav);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Skips the header of a plain PCM WAV: 12 bytes of RIFF, 24 of format chunk and 8 of data
        // chunk header make 44. Left in, it would be heard as samples.
        const QByteArray samples = file.readAll().mid(44);
        const auto recognition = SpeechRecognition::makePlatformRecognition();
        for (int pass = 0; pass < 2; ++pass) {
            auto analyzer = recognition->makeAnalyzer({TranscriberKind::speech, QStringLiteral("en-US")});
            analyzer->prepare(SpeechAudioFormat{16000});
            auto input = std::make_shared<QueueInput>();
            analyzer->start(input);
            // 640 bytes are 320 samples of 2 bytes, 20 ms at 16 kHz. mid() shortens the last chunk
            // to what is left.
            for (qsizetype offset = 0; offset < samples.size(); offset += 640)
                input->push(samples.mid(offset, 640));
            // Without the close the analyzer would wait for more after the last chunk and
            // collect() would run to its deadline.
            input->close();
            const QList<SpeechResult> results = collect(*analyzer);
            analyzer->finalizeThroughEndOfInput();
            QVERIFY(!results.isEmpty());
            QVERIFY(results.last().isFinal);
            const QString text = finalText(results).toLower();
            QVERIFY2(text.contains(QLatin1String("hello")) || text.contains(QLatin1String("world")), qPrintable(text));
        }
    }

    void cancelWhileWaitingForInput()
    {
        const auto recognition = SpeechRecognition::makePlatformRecognition();
        auto analyzer = recognition->makeAnalyzer({TranscriberKind::speech, QStringLiteral("en-US")});
        analyzer->prepare(SpeechAudioFormat{16000});
        auto input = std::make_shared<QueueInput>();
        // The input stays empty and open, so a read from it blocks until something interrupts it.
        analyzer->start(input);
        analyzer->cancelAndFinishNow(); // must not wait for an input that never ends by itself
        bool finished = false;
        // With a wait of 0 ms the sequence must already have ended when cancelAndFinishNow()
        // returns.
        QCOMPARE(analyzer->nextResult(0ms, finished), std::nullopt);
        QVERIFY(finished);
    }

    void badFile()
    {
        const auto recognition = SpeechRecognition::makePlatformRecognition();
        auto analyzer = recognition->makeAnalyzer({TranscriberKind::speech, QStringLiteral("en-US")});
        analyzer->prepare(SpeechAudioFormat{16000});
        // A missing file is reported by startFile() itself, not later through the results.
        QVERIFY_THROWS_EXCEPTION(SpeechError, analyzer->startFile(m_dir.filePath(QStringLiteral("missing.wav")), true));
        QVERIFY_THROWS_EXCEPTION(SpeechError, analyzer->prepare(SpeechAudioFormat{48000}));
    }

    // A model whose files are in place but that lacks its acoustic means: installed until its
    // first load fails, then neither installed nor supported, and on-device speech in its locale
    // is no longer available (the system's model in another recognition still is).
    void modelThatDoesNotLoad()
    {
        const QString folder = qEnvironmentVariable("VELOR_POCKETSPHINX_MODELDIR");
        QVERIFY2(!folder.isEmpty(), "VELOR_POCKETSPHINX_MODELDIR names the system's models (set by CTest)");
        const QString system = folder + QStringLiteral("/en-us");
        QTemporaryDir models;
        const QString own = models.filePath(QStringLiteral("en-us"));
        // The model has two levels, en-us and en-us/en-us. Both are real folders with links
        // inside, so that one file can be left out without touching the system's model.
        QVERIFY(QDir().mkpath(own + QStringLiteral("/en-us")));
        for (const QString &name : QDir(system).entryList(QDir::Files))
            QVERIFY(QFile::link(system + QLatin1Char('/') + name, own + QLatin1Char('/') + name));
        for (const QString &name : QDir(system + QStringLiteral("/en-us")).entryList(QDir::Files)) {
            if (name != QLatin1String("means"))
                QVERIFY(QFile::link(system + QStringLiteral("/en-us/") + name, own + QStringLiteral("/en-us/") + name));
        }
        const auto broken = SpeechRecognition::makePlatformRecognition(models.path());
        const auto working = SpeechRecognition::makePlatformRecognition();
        const TranscriberModule module{TranscriberKind::speech, QStringLiteral("en-US")};
        SpeechRecognition::setShared(broken.get());
        // Declared after both recognitions, so it runs before they are destroyed, also when a
        // failed check returns early; the shared pointer never outlives its object.
        const auto restore = qScopeGuard([] { SpeechRecognition::setShared(nullptr); });
        QCOMPARE(broken->status({module}), SpeechAssetStatus::installed);
        QVERIFY(OnDeviceSpeech::isAvailable(QStringLiteral("en-US")));

        auto analyzer = broken->makeAnalyzer(module);
        // Loading happens in prepare(), which is why the status above could still say installed.
        QVERIFY_THROWS_EXCEPTION(SpeechError, analyzer->prepare(SpeechAudioFormat{16000}));
        QCOMPARE(broken->status({module}), SpeechAssetStatus::unsupported);
        QCOMPARE(broken->supportedLocale(TranscriberKind::speech, QStringLiteral("en-US")), std::nullopt);
        QVERIFY(!OnDeviceSpeech::isAvailable(QStringLiteral("en-US")));

        // The failure belongs to the recognition that met it: swapping the shared one brings en-US
        // back.
        SpeechRecognition::setShared(working.get());
        QVERIFY(OnDeviceSpeech::isAvailable(QStringLiteral("en-US")));
        QVERIFY(!OnDeviceSpeech::isAvailable(QStringLiteral("zh-CN")));
    }
};

VELOR_TEST(PocketSphinxTest)
#include "PocketSphinxTest.moc"
