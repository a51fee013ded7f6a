// The flow glow's clock: bounded steps after pauses and gaps, attack and release of the level,
// the phase rate, and the palette's four slots.

#include "effects/VoiceFlowRenderer.h"

#include "support/TestRegistry.h"

#include <QtTest>

#include <cmath>

// paletteSlots passes whole palettes through test data columns, and QTest moves column values by
// metatype.
Q_DECLARE_METATYPE(QList<QColor>)

class VoiceFlowRendererTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Frames at the given times: age and phase (silence) advance by the bounded step only.
    void stepsAreBounded_data()
    {
        // The times handed to step() are seconds on a running clock, so only the difference
        // between two frames matters. A difference over 0.05 counts as 0.05: the 300 s row ages
        // the glow by 0.05, while 1/30 s (0.033) passes whole.
        QTest::addColumn<double>("gap");       // seconds between the two frames
        QTest::addColumn<bool>("paused");      // `last` reset in between
        QTest::addColumn<double>("advance");   // expected age after the second frame
        QTest::newRow("first frame after a pause") << 300.0 << true << 0.0;
        QTest::newRow("long gap in drawing") << 300.0 << false << 0.05;
        QTest::newRow("one frame at 30 fps") << 1.0 / 30 << false << 1.0 / 30;
        QTest::newRow("clock standing still") << 0.0 << false << 0.0;
    }

    // Draws one frame at 100 s and a second one `gap` later, then reads age and phase. A pause is
    // played by setting `last` to 0, which makes the next frame count as a first one, so even 300
    // s add nothing.
    void stepsAreBounded()
    {
        QFETCH(double, gap);
        QFETCH(bool, paused);
        QFETCH(double, advance);
        VoiceFlowRenderer renderer;
        renderer.step(100.0); // the first frame ever advances nothing
        QCOMPARE(renderer.age, 0.0f);
        if (paused)
            renderer.last = 0;
        renderer.step(100.0 + gap);
        QVERIFY(std::abs(renderer.age - advance) < 1e-5);
        // The level is left untouched, so phase runs at its slowest rate: a step cut to 0.05 s
        // moves it by 0.025.
        QVERIFY(std::abs(renderer.phase - 0.5 * advance) < 1e-5); // silence: 0.5 per second
    }

    // Level steps reach about 63 % of the way within one time constant of drawn time.
    void levelSmoothing_data()
    {
        // Rising and falling have their own time constants, 0.07 s and 0.28 s. The last two rows
        // feed levels outside 0 … 1: without the limit, 1.7 would arrive near 1.07 instead of
        // 0.63, and -1 would arrive near -0.26 instead of 0.37.
        QTest::addColumn<float>("from");
        QTest::addColumn<float>("to");
        QTest::addColumn<double>("tau");
        QTest::addColumn<float>("expected"); // after tau
        QTest::newRow("attack 0 → 1") << 0.0f << 1.0f << 0.07 << float(1 - std::exp(-1.0));
        QTest::newRow("release 1 → 0") << 1.0f << 0.0f << 0.28 << float(std::exp(-1.0));
        QTest::newRow("1.7 counts as 1") << 0.0f << 1.7f << 0.07 << float(1 - std::exp(-1.0));
        QTest::newRow("-1 counts as 0") << 1.0f << -1.0f << 0.28 << float(std::exp(-1.0));
    }

    void levelSmoothing()
    {
        QFETCH(float, from);
        QFETCH(float, to);
        QFETCH(double, tau);
        QFETCH(float, expected);
        VoiceFlowRenderer renderer;
        renderer.audio = from;
        renderer.level = to;
        double now = 50.0;
        // The first frame only sets the clock, so the loop below covers exactly tau.
        renderer.step(now);
        // Twenty frames keep each step under the 0.05 s bound: 0.28 / 20 is 0.014, whereas one
        // step of 0.28 would be cut short. They also check that the smoothing doesn't depend on
        // the frame rate. A plain linear step would leave 0.95^20 = 0.358 instead of 0.368, well
        // outside the tolerance.
        const int frames = 20;
        for (int i = 0; i < frames; ++i)
            renderer.step(now += tau / frames);
        QVERIFY2(std::abs(renderer.audio - expected) < 1e-3, qPrintable(QString::number(renderer.audio)));
    }

    // With `audio` already at the level there is nothing to smooth, so the phase rate is seen
    // alone: 1.65 per second at full voice, here 0.066 after 0.04 s. The step stays below 0.05 s
    // so that the bound doesn't enter.
    void phaseQuickensWithTheVoice()
    {
        VoiceFlowRenderer renderer;
        renderer.audio = 1;
        renderer.level = 1;
        renderer.step(10.0);
        renderer.step(10.04);
        QVERIFY(std::abs(renderer.phase - 0.04f * 1.65f) < 1e-5);
    }

    // Age counts from the last change of state. A new renderer is in state 1, so setting 1 again
    // must leave age alone, while 3 starts it over.
    void visualStateRestartsAge()
    {
        VoiceFlowRenderer renderer;
        renderer.age = 2;
        renderer.setVisualState(1); // unchanged
        QCOMPARE(renderer.age, 2.0f);
        renderer.setVisualState(3);
        QCOMPARE(renderer.age, 0.0f);
        // Age is raised again so that the next zero can only come from the NaN call, which has to
        // restart age as well.
        renderer.age = 2;
        renderer.setVisualState(NAN);
        QCOMPARE(renderer.age, 0.0f);
    }

    void paletteSlots_data()
    {
        QTest::addColumn<QList<QColor>>("palette");
        QTest::addColumn<QList<QColor>>("expectedSlots");
        // Channels of only 0 and 1 have exact float values, so the slots can be compared without a
        // tolerance.
        const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255), white(Qt::white), black(Qt::black);
        QTest::newRow("empty: white") << QList<QColor>{} << QList<QColor>{white, white, white, white};
        QTest::newRow("one") << QList<QColor>{red} << QList<QColor>{red, red, red, red};
        QTest::newRow("two: c0 c1 c1 c1") << QList<QColor>{red, green} << QList<QColor>{red, green, green, green};
        QTest::newRow("five: first four") << QList<QColor>{red, green, blue, black, white}
                                          << QList<QColor>{red, green, blue, black};
        QTest::newRow("opacity ignored") << QList<QColor>{QColor(255, 0, 0, 10)} << QList<QColor>{red, red, red, red};
        // An invalid QColor has black channels, so white here shows that it is replaced and not
        // merely copied.
        QTest::newRow("invalid: white") << QList<QColor>{QColor()} << QList<QColor>{white, white, white, white};
    }

    void paletteSlots()
    {
        QFETCH(QList<QColor>, palette);
        QFETCH(QList<QColor>, expectedSlots);
        VoiceFlowRenderer renderer;
        renderer.setColors(palette, true);
        QCOMPARE(renderer.dark, 1.0f);
        const VoiceFloat4 got[] = {renderer.color, renderer.color1, renderer.color2, renderer.color3};
        for (int i = 0; i < 4; ++i) {
            const QColor want = expectedSlots.at(i);
            // The fourth component is 1 whatever the palette's opacity; the row with alpha 10
            // depends on this.
            const VoiceFloat4 expected{float(want.redF()), float(want.greenF()), float(want.blueF()), 1.0f};
            QCOMPARE(got[i], expected);
        }
    }

    void uniformsFollowTheMotion_data()
    {
        // Style is 2 for the aurora plus 1 when it is round. The flow stays 0 in both shapes, so
        // `round` must not leak into its style.
        QTest::addColumn<bool>("aurora");
        QTest::addColumn<bool>("round");
        QTest::addColumn<float>("style");
        QTest::newRow("flow") << false << false << 0.0f;
        QTest::newRow("flow, round") << false << true << 0.0f;
        QTest::newRow("aurora") << true << false << 2.0f;
        QTest::newRow("aurora, round") << true << true << 3.0f;
    }

    void uniformsFollowTheMotion()
    {
        QFETCH(bool, aurora);
        QFETCH(bool, round);
        QFETCH(float, style);
        VoiceFlowRenderer renderer;
        // Strength 1.25 and intensity 0.8 differ on purpose, so a mix-up of the two would show in
        // u.strength.
        renderer.motion = VoiceGlowMotion{.wave = 1, .aurora = aurora, .strength = 1.25f, .duration = 0.9f,
                                          .refraction = 0.1f, .dispersion = 0.05f};
        renderer.round = round;
        renderer.intensity = 0.8f;
        const FlowUniforms u = renderer.uniforms(QSizeF(300, 60));
        QCOMPARE(u.style, style);
        QCOMPARE(u.strength, 0.8f); // the intensity; the motion's strength does not enter
        QCOMPARE(u.size, (VoiceFloat2{300, 60}));
        QCOMPARE(u.duration, 0.9f);
        QCOMPARE(u.refraction, 0.1f);
        QCOMPARE(u.dispersion, 0.05f);
        QCOMPARE(u.state, 1.0f);
    }
};

#include "VoiceFlowRendererTest.moc"
VELOR_TEST(VoiceFlowRendererTest)
