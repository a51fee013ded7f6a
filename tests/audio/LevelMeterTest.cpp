// The settings page's level meter and the HUD's microphone hint.
#include "audio/MicrophoneLevelMeter.h"
#include "audio/RecorderDefaults.h"

#include "RecorderFixture.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <cmath>

// Drives the meter in two ways: by handing it levels directly, which tests the smoothing alone,
// and by starting it against the fixture's fake audio system, where a start completes
// asynchronously and the tests have to wait for it. The hint test at the end uses neither and
// works on in-memory preferences.
class LevelMeterTest : public QObject {
    Q_OBJECT

    std::unique_ptr<RecorderFixture> f;

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so closed gates, queue
    // scripts, added inputs and the authorization do not carry over from one test to the next.
    void init() { f = std::make_unique<RecorderFixture>(); }
    // The meters are locals of the test functions, so they are gone before the fixture they were
    // started against is released.
    void cleanup() { f.reset(); }

    // The bar rises at once and falls by at most 18 % per buffer; updates of an older
    // generation are ignored.
    void smoothing()
    {
        MicrophoneLevelMeter meter;
        const int generation = meter.generation();
        meter.receive(1.0, generation);
        QCOMPARE(meter.level(), 1.0);
        meter.receive(0.0, generation);
        QCOMPARE(meter.level(), 0.82);
        meter.receive(0.0, generation);
        // Two silent buffers multiply the level by 0.82 twice: 1.0, 0.82, 0.6724. The product is
        // not exact in binary, hence the tolerance.
        QVERIFY(std::fabs(meter.level() - 0.6724) < 1e-12);
        meter.receive(0.9, generation);
        QCOMPARE(meter.level(), 0.9);
        meter.receive(1.0, generation - 1);
        QCOMPARE(meter.level(), 0.9);
        meter.stop();
        QCOMPARE(meter.level(), 0.0);
        // Stopping also retires the generation that was current until then, so a buffer still on
        // its way cannot lift the bar again.
        meter.receive(1.0, generation);
        QCOMPARE(meter.level(), 0.0);
    }

    void measuresTheChosenInput()
    {
        f->system.setQueueScript(QStringLiteral("*"), FakeInputQueue::Script{.deliverOnStart = false});
        MicrophoneLevelMeter meter;
        meter.start(QStringLiteral("mic.builtin"));
        QTRY_VERIFY(meter.isMeasuring());
        QCOMPARE(meter.measuringUID(), std::optional<QString>(QStringLiteral("mic.builtin")));
        const auto queue = f->system.lastQueue();
        QCOMPARE(queue->device(), QStringLiteral("mic.builtin"));
        QCOMPARE(queue->bufferBytes(), std::uint32_t(2400 * 4)); // 50 ms at 48 kHz
        // An amplitude of -28 dB, about 0.04, has to read as 0.5, which fits a scale 56 dB deep:
        // (56 - 28) / 56. The level rises from 0, so the fall limit plays no part.
        QVERIFY(queue->deliver(float(std::pow(10.0, -28.0 / 20)), std::nullopt));
        QTRY_VERIFY(std::fabs(meter.level() - 0.5) < 1e-3);
        QCOMPARE(queue->enqueuedCount(), 3); // handed back
        meter.stop();
        QVERIFY(!meter.isMeasuring());
        QVERIFY(!meter.measuringUID());
        QCOMPARE(meter.level(), 0.0);
        QVERIFY(queue->wasStopped());
    }

    // "automatic" measures what a capture would use: the built-in microphone when the default
    // input is a Bluetooth headset.
    void automaticFollowsTheInputRule()
    {
        f->addInput(FakeDevices::input(2, QStringLiteral("mic.headset"), QStringLiteral("Headset"), audio::Transport::bluetooth, 16000), true);
        MicrophoneLevelMeter meter;
        meter.start(QStringLiteral("automatic"));
        QTRY_VERIFY(meter.isMeasuring());
        QCOMPARE(meter.measuringUID(), std::optional<QString>(QStringLiteral("mic.builtin")));
        meter.stop();
    }

    // Two starts in a row: only the second device is measured; the first tap is disposed when
    // it arrives late.
    void secondStartWins()
    {
        f->addInput(FakeDevices::input(3, QStringLiteral("mic.usb"), QStringLiteral("USB"), audio::Transport::usb));
        MicrophoneLevelMeter meter;
        // The closed gate holds both starts while they read the devices. Waiting for a count of 2
        // proves that both are under way at once before either may go on.
        f->system.devicesGate.close();
        meter.start(QStringLiteral("mic.builtin"));
        meter.start(QStringLiteral("mic.usb"));
        QTRY_COMPARE(f->system.devicesGate.waiting(), 2);
        f->system.devicesGate.open();
        QTRY_VERIFY(meter.isMeasuring());
        // The second start may be measuring before the first one's queue has turned up, so the
        // disposal can only be checked once everything pending has run.
        f->settle();
        QCOMPARE(meter.measuringUID(), std::optional<QString>(QStringLiteral("mic.usb")));
        const auto queues = f->system.queues();
        QCOMPARE(queues.size(), 2);
        // The two starts run side by side and their queues may be made in either order, so each
        // queue is recognised by its device and not by its position.
        for (const auto &queue : queues) {
            if (queue->device() == QLatin1String("mic.builtin"))
                QVERIFY(queue->isDisposed());
            else
                QVERIFY(!queue->isDisposed());
        }
        meter.stop();
    }

    void stopWhileStarting()
    {
        MicrophoneLevelMeter meter;
        f->system.devicesGate.close();
        meter.start(QStringLiteral("mic.builtin"));
        // Without this wait the stop could come before the start has reached the gate, and the
        // case of a stop in the middle of a start would not be tested.
        QTRY_COMPARE(f->system.devicesGate.waiting(), 1);
        meter.stop();
        f->system.devicesGate.open();
        f->settle();
        QVERIFY(!meter.isMeasuring());
        QVERIFY(!meter.measuringUID());
        QCOMPARE(meter.level(), 0.0);
        QVERIFY(f->system.lastQueue()->isDisposed());
    }

    void nothingWithoutAccessOrDevice()
    {
        MicrophoneLevelMeter meter;
        meter.start(QStringLiteral("mic.unknown"));
        f->settle();
        QVERIFY(!meter.isMeasuring());
        f->system.setAuthorization(audio::MicrophoneAuthorization::notDetermined);
        meter.start(QStringLiteral("mic.builtin"));
        f->settle();
        QVERIFY(!meter.isMeasuring());
        // Starting the meter while access is undecided must not ask the user for it. The empty
        // queue list below covers both starts: neither got as far as making a queue.
        QCOMPARE(f->system.accessRequests(), 0);
        QVERIFY(f->system.queues().isEmpty());
    }

    void micHint_data()
    {
        QTest::addColumn<QString>("lastUID"); // null: never stored
        QTest::addColumn<QStringList>("lastInputs");
        QTest::addColumn<bool>("inputsStored");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<bool>("needed");
        // Deliberately unsorted: the test expects the list to be stored as a, b whatever order it
        // was passed in, which is what makes the comparison independent of order.
        const QStringList two{QStringLiteral("b"), QStringLiteral("a")};
        QTest::newRow("first time") << QString() << QStringList() << false << QStringLiteral("a") << two << false;
        QTest::newRow("another microphone") << QStringLiteral("b") << QStringList{QStringLiteral("a"), QStringLiteral("b")} << true
                                            << QStringLiteral("a") << two << true;
        QTest::newRow("same, inputs in another order") << QStringLiteral("a") << QStringList{QStringLiteral("a"), QStringLiteral("b")}
                                                       << true << QStringLiteral("a") << two << false;
        QTest::newRow("same, a microphone plugged in") << QStringLiteral("a") << QStringList{QStringLiteral("a")} << true
                                                       << QStringLiteral("a") << two << true;
        // With no stored list there is nothing to compare the inputs with, so the same microphone
        // alone gives no hint.
        QTest::newRow("same, no inputs stored") << QStringLiteral("a") << QStringList() << false << QStringLiteral("a") << two << false;
    }

    void micHint()
    {
        QFETCH(QString, lastUID);
        QFETCH(QStringList, lastInputs);
        QFETCH(bool, inputsStored);
        QFETCH(QString, uid);
        QFETCH(QStringList, inputs);
        QFETCH(bool, needed);
        auto defaults = Preferences::inMemory();
        if (!lastUID.isNull())
            defaults->setValue(RecorderDefaults::kMicHintLastUID, lastUID);
        if (inputsStored)
            defaults->setValue(RecorderDefaults::kMicHintLastInputs, lastInputs);
        // The call both answers and stores the current microphone and inputs. The checks after it
        // hold for every row, also those without a hint, so the next call compares with this one.
        QCOMPARE(micHintNeeded(uid, inputs, *defaults), needed);
        QCOMPARE(defaults->stringValue(RecorderDefaults::kMicHintLastUID), std::optional<QString>(uid));
        QCOMPARE(defaults->stringListValue(RecorderDefaults::kMicHintLastInputs),
                 std::optional<QStringList>(QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    }
};

VELOR_TEST(LevelMeterTest)
#include "LevelMeterTest.moc"
