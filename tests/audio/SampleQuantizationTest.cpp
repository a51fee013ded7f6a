/*
 * Pins how float samples turn into 16-bit integers and how PCM buffers are laid out. One table
 * feeds toInt16 and snapToInt16Grid, so the two must agree on each row, and a walk over the whole
 * 16-bit range checks the way back through toFloat. Buffer layout is tested apart from that, and
 * no state is shared between the slots.
 */
#include "audio/PCMBuffer.h"
#include "audio/SampleQuantization.h"

#include "support/TestRegistry.h"

#include <QtTest>

#include <limits>

class SampleQuantizationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void toInt16_data()
    {
        QTest::addColumn<float>("sample");
        QTest::addColumn<int>("expected");
        const float step = 1.0f / 32768.0f;
        QTest::newRow("zero") << 0.0f << 0;
        // 1.0 scales to 32768, one more than an int16 holds, so it is clamped; -1.0 fits exactly.
        QTest::newRow("full scale") << 1.0f << 32767;
        QTest::newRow("negative full scale") << -1.0f << -32768;
        QTest::newRow("half step rounds away from zero") << 0.5f * step << 1;
        QTest::newRow("negative half step") << -0.5f * step << -1;
        QTest::newRow("just under half a step") << 0.49f * step << 0;
        QTest::newRow("one and a half steps") << 1.5f * step << 2;
        QTest::newRow("over range") << 3.0f << 32767;
        QTest::newRow("under range") << -3.0f << -32768;
        QTest::newRow("nan") << std::numeric_limits<float>::quiet_NaN() << 0;
        // Infinities give 0 like NaN, and are not clamped as 3.0 is.
        QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << 0;
        QTest::newRow("negative infinity") << -std::numeric_limits<float>::infinity() << 0;
    }

    void toInt16()
    {
        QFETCH(float, sample);
        QFETCH(int, expected);
        QCOMPARE(int(SampleQuantization::toInt16(sample)), expected);
        QCOMPARE(SampleQuantization::snapToInt16Grid(sample), float(expected) / 32768.0f);
    }

    // Snapping is idempotent, so a 16-bit file read back as floats quantises to the same values.
    void gridRoundTrip()
    {
        // The counter is an int because an int16_t could never pass 32767 to end the loop.
        for (int v = -32768; v <= 32767; ++v) {
            const float f = SampleQuantization::toFloat(std::int16_t(v));
            QCOMPARE(int(SampleQuantization::toInt16(f)), v);
        }
    }

    void bufferLayout()
    {
        auto planar = PCMBuffer::make(*PCMFormat::standard(48000, 2), 4);
        QVERIFY(planar);
        QVERIFY(planar->floatChannel(1));
        // Planar channels lie one capacity apart, here 4 floats.
        QCOMPARE(planar->floatChannel(1) - planar->floatChannel(0), 4);
        QVERIFY(!planar->floatChannel(2));
        QVERIFY(!planar->int16Channel(0));
        auto packed = PCMBuffer::make(*PCMFormat::make(PCMSampleFormat::Int16, 44100, 2, true), 4);
        // Interleaved channels share pointer 0 and are told apart by the stride.
        QVERIFY(packed && packed->int16Channel(0) && !packed->int16Channel(1));
        QCOMPARE(packed->stride(), 2u);
        // A length beyond the capacity is cut to it, 9 to 4.
        packed->setFrameLength(9);
        QCOMPARE(packed->frameLength(), 4u);
        QVERIFY(!PCMBuffer::make(PCMFormat::int16Mono16k(), 0));
        QVERIFY(!PCMFormat::standard(0, 1));
        QVERIFY(!PCMFormat::standard(std::numeric_limits<double>::quiet_NaN(), 1));
        QVERIFY(!PCMFormat::standard(48000, 0));
    }
};

VELOR_TEST(SampleQuantizationTest)
#include "SampleQuantizationTest.moc"
