// The audio-queue capture and its WAV sink, over the scripted queue: buffer sizes, the down-mix,
// the listen gate, the cut-off, sealing, and captures that end early.
#include "audio/AudioQueueCapture.h"

#include "audio/SampleQuantization.h"

#include "RecorderFixture.h"
#include "support/WavReader.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// What the handler saw, shared between a test and its capture. `firstFlags` counts the buffers
// flagged as first, so a value of 1 after several calls shows that the flag was not repeated.
struct Handled {
    int calls = 0;
    std::size_t frames = 0;
    int firstFlags = 0;
};

// A null `gate` means no listen gate, and a null `handled` turns the handler into a no-op for
// tests that look at the sink alone. The default device has the same id as the fixture's
// microphone. Construction already creates and fills the queue, so format, device and buffer
// failures are thrown from here and not from start().
std::shared_ptr<AudioQueueCapture> makeCapture(const QString &path, std::uint32_t channels, double rate,
                                                  std::shared_ptr<ListenGate> gate = {},
                                                  std::shared_ptr<Handled> handled = {},
                                                  std::optional<QString> device = QStringLiteral("mic.builtin"))
{
    return std::make_shared<AudioQueueCapture>(
        path, channels, device, std::move(gate),
        [handled](const PCMBuffer &mono, const audio::TimeStamp &, bool first) {
            if (!handled)
                return;
            ++handled->calls;
            handled->frames += mono.frameLength();
            handled->firstFlags += first ? 1 : 0;
        },
        rate);
}

// Host time for buffer stamps, read from the shared clock the fixture replaces. The tests do their
// arithmetic on it in nanoseconds: 20'000'000 is one 20 ms buffer.
std::uint64_t hostNow()
{
    return std::uint64_t(Clock::shared().uptime().count());
}

// Flattens a failure into "operation/status", such as "device/-7", so that one string comparison
// checks both parts. `error` must not be null, because std::rethrow_exception requires a real
// exception.
QString operationOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AudioQueueFailure &failure) {
        return failure.operation() + QLatin1Char('/') + QString::number(failure.status());
    } catch (...) {
        return QStringLiteral("other");
    }
}

} // namespace

// Buffers are delivered by hand, so the frame totals are exact sums: a capture begun with start()
// already holds one full buffer (960 frames at 48 kHz, 160 at 8 kHz) before the test delivers its
// own. Tests that need a particular stamp on the first buffer, or none at all, launch
// AudioQueueCapture::start() themselves.
class QueueCaptureTest : public QObject {
    Q_OBJECT

    std::unique_ptr<RecorderFixture> f;
    QString path;

    // Starts `capture` and hands it its first buffer (one full buffer of `first`).
    bool start(const std::shared_ptr<AudioQueueCapture> &capture, float first = 0.25f)
    {
        SharedTask<void> started = SharedTask<void>::launch(AudioQueueCapture::start(capture, 1000ms));
        QElapsedTimer elapsed;
        elapsed.start();
        // Buffers can be delivered once the queue runs, and starting it needs the event loop to
        // turn. The limit is in real time, so a queue that never starts fails the test instead of
        // hanging it.
        while (!f->system.lastQueue()->isRunning() && elapsed.elapsed() < 5000)
            TestHelpers::processEvents();
        if (!f->system.lastQueue()->deliver(first, hostNow()))
            return false;
        // The start task completes after the first buffer has arrived, which is why the delivery
        // comes before this wait.
        return finishes(started) && !started.error();
    }

    // Runs finish() to its end and tears the capture down, after which the tests read the file. A
    // failed or unfinished task yields a default FinishResult, which hides the error; a test that
    // expects finish() to fail must launch the task itself, as partialFrameFails() does.
    AudioQueueCapture::FinishResult finish(const std::shared_ptr<AudioQueueCapture> &capture,
                                              std::chrono::milliseconds advance = 0ms)
    {
        SharedTask<AudioQueueCapture::FinishResult> finished =
            SharedTask<AudioQueueCapture::FinishResult>::launch(AudioQueueCapture::finish(capture));
        // The wait for the tail runs on the fake clock, so it ends here without real time passing.
        // With no `advance`, finish() has to complete on its own.
        if (advance.count() > 0 && !finished.isDone())
            f->time.advance(advance);
        finishes(finished);
        capture->teardown();
        return finished.result() ? *finished.result() : AudioQueueCapture::FinishResult{};
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<RecorderFixture>();
        path = f->home.path() + QStringLiteral("/tmp/velor-test.wav");
        // No buffer arrives by itself on start; otherwise the frame counts and the first-buffer
        // timeout below would not hold.
        f->system.setQueueScript(QStringLiteral("*"), FakeInputQueue::Script{.deliverOnStart = false});
    }

    // The old fixture must be gone before init() builds the next one. Its destructor sets the
    // shared session events and preferences to null, so if init()'s assignment destroyed it, that
    // would happen after the new fixture had registered its own.
    void cleanup() { f.reset(); }

    // The accepted rows are 20 ms of audio: 48000 × 0.02 = 960, 44100 × 0.02 = 882. The refused
    // rates sit just outside the limits of 8000 and 384000.
    void bufferSizes_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("frames"); // -1: the format is refused
        QTest::newRow("48 kHz") << 48000.0 << 1 << 960;
        QTest::newRow("8 kHz stereo") << 8000.0 << 2 << 160;
        QTest::newRow("44.1 kHz") << 44100.0 << 1 << 882;
        QTest::newRow("below 8 kHz") << 7999.0 << 1 << -1;
        QTest::newRow("above 384 kHz") << 384001.0 << 1 << -1;
        QTest::newRow("no rate") << 0.0 << 1 << -1;
        QTest::newRow("no channels") << 48000.0 << 0 << -1;
        QTest::newRow("129 channels") << 48000.0 << 129 << -1;
    }

    void bufferSizes()
    {
        QFETCH(double, rate);
        QFETCH(int, channels);
        QFETCH(int, frames);
        if (frames < 0) {
            try {
                makeCapture(path, std::uint32_t(channels), rate);
                QFAIL("the format was accepted");
            } catch (const AudioQueueFailure &failure) {
                QCOMPARE(failure.operation(), QStringLiteral("format"));
                QCOMPARE(failure.status(), -50);
            }
            // The format is checked before a queue is created, so a refusal leaves nothing to
            // dispose of.
            QVERIFY(f->system.queues().isEmpty());
            return;
        }
        auto capture = makeCapture(path, std::uint32_t(channels), rate);
        QCOMPARE(capture->sink().framesPerBuffer(), std::uint32_t(frames));
        // Samples are 4-byte floats, interleaved by channel: 8 kHz stereo gives 160 × 2 × 4 = 1280
        // bytes.
        QCOMPARE(f->system.lastQueue()->bufferBytes(), std::uint32_t(frames * channels * 4));
        // All three buffers are already with the queue once construction returns, before start().
        QCOMPARE(f->system.lastQueue()->enqueuedCount(), 3);
    }

    void downMix_data()
    {
        QTest::addColumn<float>("left");
        QTest::addColumn<float>("right");
        QTest::addColumn<float>("mono");
        // Loudness is compared by magnitude but the sample keeps its sign, so -0.7 wins over 0.2
        // and stays negative.
        QTest::newRow("louder right") << 0.2f << -0.7f << -0.7f;
        QTest::newRow("tie: the first channel") << 0.5f << -0.5f << 0.5f;
        QTest::newRow("not a number is skipped") << std::nanf("") << 0.3f << 0.3f;
        QTest::newRow("clamped") << 1.8f << 0.0f << 1.0f;
        QTest::newRow("full scale") << -1.0f << 0.0f << -1.0f;
        QTest::newRow("half a step rounds away from zero") << float(0.5 / 32768) << 0.0f << float(0.5 / 32768);
    }

    // Every frame keeps the loudest finite sample; the file holds it quantised as the upload
    // stream quantises it.
    void downMix()
    {
        QFETCH(float, left);
        QFETCH(float, right);
        QFETCH(float, mono);
        auto handled = std::make_shared<Handled>();
        auto capture = makeCapture(path, 2, 8000, {}, handled);
        QVERIFY(start(capture));
        const auto queue = f->system.lastQueue();
        std::vector<float> samples;
        // 160 interleaved pairs make 320 floats, exactly one full stereo buffer at 8 kHz.
        for (int i = 0; i < 160; ++i) {
            samples.push_back(left);
            samples.push_back(right);
        }
        QVERIFY(queue->deliverSamples(samples, hostNow()));
        QCOMPARE(handled->calls, 2);
        // The buffer delivered by start() took the first flag; this one must not get it again.
        QCOMPARE(handled->firstFlags, 1);
        capture->teardown();
        const auto wav = readWav(path);
        QVERIFY(wav);
        QCOMPARE(wav->sampleRate, 8000u);
        QCOMPARE(wav->channels, std::uint16_t(1));
        QCOMPARE(wav->bitsPerSample, std::uint16_t(16));
        // 160 frames from start() and 160 from the row under test. The front sample therefore
        // belongs to the 0.25 buffer and the back one to the row.
        QCOMPARE(wav->samples.size(), std::size_t(320));
        QCOMPARE(wav->samples.front(), SampleQuantization::toInt16(0.25f));
        // The expected value goes through the same toInt16(), so this checks that the sink agrees
        // with that function, not a fixed integer. A change to its rounding moves both sides.
        QCOMPARE(wav->samples.back(), SampleQuantization::toInt16(mono));
    }

    // Audio stamped before the gate carries the start chime: not written, not handed on, yet the
    // start counts it as the first audio. The first buffer at the gate time passes whole.
    void listenGate()
    {
        const std::uint64_t gateTime = hostNow() + 100'000'000;
        auto gate = std::make_shared<ListenGate>(gateTime);
        auto handled = std::make_shared<Handled>();
        auto capture = makeCapture(path, 1, 48000, gate, handled);
        SharedTask<void> started = SharedTask<void>::launch(AudioQueueCapture::start(capture, 1000ms));
        QTRY_VERIFY(f->system.lastQueue()->isRunning());
        const auto queue = f->system.lastQueue();
        // Covers the span from 40 ms to 20 ms before the gate. It is dropped, yet it is enough to
        // complete the start.
        QVERIFY(queue->deliver(0.5f, gateTime - 40'000'000));
        QVERIFY(finishes(started));
        QVERIFY(!started.error());
        // Ends exactly at the gate time, so it is still dropped whole.
        QVERIFY(queue->deliver(0.5f, gateTime - 20'000'000));
        QCOMPARE(handled->calls, 0);
        QVERIFY(queue->deliver(0.5f, gateTime));
        // A buffer without a host time cannot be compared with the gate. It passes here because
        // the buffer before it has already settled the gate.
        QVERIFY(queue->deliver(0.5f, std::nullopt));
        QCOMPARE(handled->calls, 2);
        // The flag goes to the first buffer handed on, not to the first one received: the two
        // dropped buffers did not use it up.
        QCOMPARE(handled->firstFlags, 1);
        QVERIFY(gate->settled);
        capture->teardown();
        // Two buffers of 960 frames passed; the two dropped ones left no silence in their place.
        QCOMPARE(readWav(path)->samples.size(), std::size_t(1920));
    }

    // Stop 5 ms into a 20 ms buffer at 48 kHz: that buffer gives ceil(0.005 × 48000) = 240
    // frames and seals the sink; finish() does not wait.
    void cutoffTrimsTheLastBuffer()
    {
        auto capture = makeCapture(path, 1, 48000);
        QVERIFY(start(capture));
        const auto queue = f->system.lastQueue();
        const std::uint64_t bufferTime = hostNow();
        QVERIFY(queue->deliver(0.25f, bufferTime));
        // The cut-off is 25 ms after `bufferTime`. The buffer already delivered ends at 20 ms and
        // stays whole; the next one starts there and keeps its first 5 ms.
        capture->sink().setCutoff(bufferTime + 20'000'000 + 5'000'000);
        // Launched before the last buffer is delivered, so it is that buffer which lets finish()
        // complete. The finish() helper leaves no room for a delivery in between.
        SharedTask<AudioQueueCapture::FinishResult> finished =
            SharedTask<AudioQueueCapture::FinishResult>::launch(AudioQueueCapture::finish(capture));
        QVERIFY(queue->deliver(0.25f, bufferTime + 20'000'000));
        QVERIFY(finishes(finished));
        QCOMPARE(finished.result()->frames, std::int64_t(960 + 960 + 240));
        QVERIFY(finished.result()->tailReceived);
        QVERIFY(!finished.result()->interruption);
        // Sealed: later audio goes nowhere.
        queue->deliver(0.25f, bufferTime + 40'000'000);
        QCOMPARE(capture->sink().frames, std::int64_t(2160));
        capture->teardown();
        QCOMPARE(readWav(path)->samples.size(), std::size_t(2160));
    }

    void finishWithoutTail()
    {
        auto capture = makeCapture(path, 1, 48000);
        QVERIFY(start(capture));
        QVERIFY(f->system.lastQueue()->deliver(0.25f, hostNow()));
        // One second ahead, so no delivered buffer reaches the cut-off and finish() has no tail to
        // return with.
        capture->sink().setCutoff(hostNow() + 1'000'000'000);
        // 150 ms of fake time is enough to end the wait, although the cut-off is still far off.
        // Both recorded buffers are kept untrimmed: 2 × 960 = 1920.
        const auto result = finish(capture, 150ms);
        QCOMPARE(result.frames, std::int64_t(1920));
        QVERIFY(!result.tailReceived);
        QCOMPARE(readWav(path)->samples.size(), std::size_t(1920));
    }

    // A cut-off set before the gate settled: the gate is no longer consulted.
    void cutoffBeforeGateSettled()
    {
        const std::uint64_t gateTime = hostNow() + 500'000'000;
        auto capture = makeCapture(path, 1, 48000, std::make_shared<ListenGate>(gateTime));
        SharedTask<void> started = SharedTask<void>::launch(AudioQueueCapture::start(capture, 1000ms));
        QTRY_VERIFY(f->system.lastQueue()->isRunning());
        const auto queue = f->system.lastQueue();
        QVERIFY(queue->deliver(0.5f, gateTime - 300'000'000));
        QVERIFY(finishes(started));
        capture->sink().setCutoff(gateTime);
        QVERIFY(queue->deliver(0.5f, gateTime - 200'000'000));
        // The first buffer was dropped by the gate. The second is also stamped before the gate
        // time but comes after setCutoff(), so it is written, and whole, since it ends 180 ms
        // before the cut-off.
        QCOMPARE(capture->sink().frames, std::int64_t(960));
        capture->teardown();
    }

    // Each row makes one step of the construction fail. In the mismatch rows every status is 0:
    // the calls succeed, but the device read back is not the one asked for.
    void startFailures_data()
    {
        QTest::addColumn<int>("deviceStatus");
        QTest::addColumn<int>("readbackStatus");
        QTest::addColumn<QString>("readback");
        QTest::addColumn<int>("bufferStatus");
        QTest::addColumn<QString>("failure");
        QTest::newRow("device") << -7 << 0 << QString() << 0 << QStringLiteral("device/-7");
        QTest::newRow("read back") << 0 << -9 << QString() << 0 << QStringLiteral("device-readback/-9");
        QTest::newRow("another device") << 0 << 0 << QStringLiteral("mic.other") << 0 << QStringLiteral("device-mismatch/-50");
        QTest::newRow("no device") << 0 << 0 << QStringLiteral("") << 0 << QStringLiteral("device-mismatch/-50");
        QTest::newRow("buffer") << 0 << 0 << QString() << -108 << QStringLiteral("buffer/-108");
    }

    void startFailures()
    {
        QFETCH(int, deviceStatus);
        QFETCH(int, readbackStatus);
        QFETCH(QString, readback);
        QFETCH(int, bufferStatus);
        QFETCH(QString, failure);
        FakeInputQueue::Script script;
        script.deviceStatus = deviceStatus;
        script.readbackStatus = readbackStatus;
        // A null string leaves the script's own readback untouched; isNull() tells that apart from
        // a value the row did set.
        if (!readback.isNull())
            script.readback = readback;
        script.bufferStatus = bufferStatus;
        // Set under the id that makeCapture() asks for by default, so this script and not the one
        // from init() drives the queue.
        f->system.setQueueScript(QStringLiteral("mic.builtin"), script);
        std::exception_ptr error;
        try {
            makeCapture(path, 1, 48000);
        } catch (...) {
            error = std::current_exception();
        }
        QCOMPARE(operationOf(error), failure);
        // The constructor threw, so there is no capture to call teardown() on; construction has to
        // dispose of its queue itself.
        QVERIFY(f->system.lastQueue()->isDisposed());
        QVERIFY(QFile::exists(path)); // left for the caller to remove
    }

    void firstBufferTimeout()
    {
        auto capture = makeCapture(path, 1, 48000);
        SharedTask<void> started = SharedTask<void>::launch(AudioQueueCapture::start(capture, 1000ms));
        QTRY_VERIFY(f->system.lastQueue()->isRunning());
        // Uses up the whole first-buffer limit given to start(), in fake time. The failed start
        // then releases the queue without a teardown() call.
        f->time.advance(1000ms);
        QVERIFY(finishes(started));
        QCOMPARE(operationOf(started.error()), QStringLiteral("first-buffer-timeout/-50"));
        QVERIFY(!capture->hasQueue());
        QVERIFY(f->system.lastQueue()->isDisposed());
    }

    // A buffer that is not a whole number of frames stores "pcm": the buffer is not handed back,
    // and with nothing recorded finish() reports the failure.
    void partialFrameFails()
    {
        auto capture = makeCapture(path, 2, 8000);
        SharedTask<void> started = SharedTask<void>::launch(AudioQueueCapture::start(capture, 1000ms));
        QTRY_VERIFY(f->system.lastQueue()->isRunning());
        const auto queue = f->system.lastQueue();
        // 319 floats in stereo are 159.5 frames.
        QVERIFY(queue->deliverSamples(std::vector<float>(319, 0.1f), hostNow()));
        // Of the three buffers enqueued at construction, the faulty one has not come back.
        QCOMPARE(queue->enqueuedCount(), 2);
        f->time.advance(1000ms);
        QVERIFY(finishes(started));
        // The bad buffer does not count as first audio, so start() runs into its timeout. The
        // stored "pcm" failure surfaces later, from finish().
        QCOMPARE(operationOf(started.error()), QStringLiteral("first-buffer-timeout/-50"));
        capture->sink().setCutoff(hostNow());
        SharedTask<AudioQueueCapture::FinishResult> finished =
            SharedTask<AudioQueueCapture::FinishResult>::launch(AudioQueueCapture::finish(capture));
        QVERIFY(finishes(finished));
        QCOMPARE(operationOf(finished.error()), QStringLiteral("pcm/-50"));
    }

    // A capture the server cut short keeps what it recorded, with the cause, and finish() does not
    // wait for a tail that will never come.
    void interruptionKeepsAudio()
    {
        auto capture = makeCapture(path, 1, 48000);
        QVERIFY(start(capture));
        const auto queue = f->system.lastQueue();
        QVERIFY(queue->deliver(0.3f, hostNow()));
        QVERIFY(queue->deliver(0.3f, hostNow()));
        queue->interrupt({audio::InterruptionEvent::Kind::routeChange, 2});
        capture->sink().setCutoff(hostNow() + 5'000'000'000);
        // No fake time is advanced and the cut-off is 5 s ahead. If finish() waited for it, the
        // helper would give up and return a default result, failing the frame count.
        const auto result = finish(capture);
        // Three full buffers: one from start() and two delivered before the interruption.
        QCOMPARE(result.frames, std::int64_t(2880));
        QVERIFY(!result.tailReceived);
        QVERIFY(result.interruption == std::optional(AudioInterruptionCause(AudioInterruptionCause::routeDisconnected)));
        QCOMPARE(readWav(path)->samples.size(), std::size_t(2880));
    }

    // A failure after audio was written keeps the audio too.
    void failureAfterAudioKeepsIt()
    {
        auto capture = makeCapture(path, 1, 8000);
        QVERIFY(start(capture));
        const auto queue = f->system.lastQueue();
        QVERIFY(queue->deliver(0.3f, hostNow()));
        QVERIFY(queue->deliverSamples(std::vector<float>(100, 0.3f), hostNow())); // a short buffer is fine
        QVERIFY(queue->deliverSamples(std::vector<float>(200, 0.3f), hostNow()));
        capture->sink().setCutoff(hostNow() + 1'000'000'000);
        {
            // The sink's lock is held while the failure is stored, and the scope releases it
            // before finish() runs.
            std::lock_guard locker(capture->sink().lock);
            capture->sink().storeFailure(std::make_exception_ptr(AudioQueueFailure(QStringLiteral("reenqueue"), -4)));
        }
        const auto result = finish(capture);
        // In order: the buffer from start(), a full one, the short one of 100, and the 200
        // samples, which count as 160 because that is a full buffer at 8 kHz.
        QCOMPARE(result.frames, std::int64_t(160 + 160 + 100 + 160));
        // With audio on file the failure travels inside the result and the task itself succeeds,
        // unlike partialFrameFails(), where nothing was recorded and the task fails.
        QVERIFY(result.failure);
        // No interruption event was sent, so the cause given for a plain failure is `unknown`.
        QVERIFY(result.interruption == std::optional(AudioInterruptionCause(AudioInterruptionCause::unknown)));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the generated .moc has to be included after its
// definition.
VELOR_TEST(QueueCaptureTest)
#include "QueueCaptureTest.moc"
