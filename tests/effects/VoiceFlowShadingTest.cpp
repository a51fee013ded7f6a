// The flow glow's shading, on the float reference the GPU renders are checked against: the
// Part-level limits of each style at its edges.

#include "VoiceShadingReference.h"

#include "support/TestRegistry.h"

#include <QtTest>

#include <cmath>

using namespace VoiceShadingReference;

namespace {

// Visits a grid over the canvas, -1 … 1 both ways, edges included.
template<typename Visit>
void overGrid(Visit visit)
{
    // 41 × 41 points, 0.05 apart. Counting in whole numbers and dividing lands exactly on -1, 0
    // and 1, which the checks at the rim and corners need.
    for (int i = 0; i <= 40; ++i)
        for (int j = 0; j <= 40; ++j)
            visit(-1.0f + float(i) / 20.0f, -1.0f + float(j) / 20.0f);
}

} // namespace

// Checks the reference functions by themselves, with no window or GPU. Where a formula is simple
// enough it is worked out a second time; elsewhere only its limits are checked over the grid.
class VoiceFlowShadingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void silentFlowAlpha_data()
    {
        QTest::addColumn<float>("dark");
        // The light and dark ends of the mix in flowAlpha: 0.4 at dark 0 and 0.28 at dark 1.
        QTest::addColumn<float>("weight"); // of the caustic
        QTest::addColumn<float>("phase");
        QTest::newRow("light") << 0.0f << 0.4f << 0.0f;
        QTest::newRow("dark") << 1.0f << 0.28f << 0.0f;
        QTest::newRow("light, later") << 0.0f << 0.4f << 7.3f;
    }

    // In silence the second caustic layer and the voice's widening of the fade drop out, leaving
    // the short formula below. A caustic is at most 1, so the sum peaks at 0.16 + 0.4 = 0.56 and
    // stays under the 0.72 cap.
    void silentFlowAlpha()
    {
        QFETCH(float, dark);
        QFETCH(float, weight);
        QFETCH(float, phase);
        // A failing QVERIFY returns from the lambda only, so the remaining grid points are still
        // visited.
        overGrid([&](float x, float y) {
            const float px = 2.0f + 0.9f * x, py = 1.5f - 1.5f * y;
            const float c = caustic(0.72f * px - 0.70f * py, 0.70f * px + 0.72f * py, 1.0f, phase);
            const float d = std::sqrt(x * x + y * y);
            const float fade = 1.0f - smooth(0.30f, 1.0f, d);
            const float alpha = flowAlpha(x, y, phase, 0.0f, dark);
            QVERIFY(std::abs(alpha - std::min((0.16f + weight * c) * fade, 0.72f)) < 1e-6f);
            QVERIFY(alpha <= 0.72f);
            if (d >= 1.0f)
                QCOMPARE(alpha, 0.0f);
        });
    }

    // Style 0 at strength 1 never passes 0.72 × 0.65, whatever the voice.
    void dampedFlowNeverPassesItsCap()
    {
        FlowUniforms u;
        u.strength = 1;
        // The voice is what brings the cap into play: at audio 1 in light mode the sum can reach
        // 0.16 + 0.16 + 0.4 × 1.4 = 0.88, which is cut to 0.72 before the 0.65 damping.
        for (float audio : {0.0f, 0.5f, 1.0f})
            for (float phase : {0.0f, 3.1f, 40.0f}) {
                u.audio = audio;
                u.phase = phase;
                overGrid([&](float x, float y) { QVERIFY(flowFragment(u, x, y).a <= 0.468f + 1e-6f); });
            }
    }

    void auroraEdges_data()
    {
        QTest::addColumn<float>("style");
        QTest::addColumn<float>("state");
        QTest::addColumn<float>("age");
        QTest::addColumn<bool>("dark"); // all zero where it should be
        // The ending takes 0.9 s, so at age 0.9 the amplitude is exactly 0, and later ages are
        // clamped to the same end.
        QTest::newRow("ended aurora") << 2.0f << 3.0f << 0.9f << true;
        QTest::newRow("ended aurora, later") << 2.0f << 3.0f << 5.0f << true;
        QTest::newRow("ended round aurora") << 3.0f << 3.0f << 0.9f << true;
        // At age 1 the 0.45 s rise is over. On the bottom edge the rim alone gives at least 0.55 ×
        // 0.30 × 0.825 = 0.136, so the 0.1 limit holds at whatever phase.
        QTest::newRow("aurora while recording") << 2.0f << 1.0f << 1.0f << false;
    }

    void auroraEdges()
    {
        QFETCH(float, style);
        QFETCH(float, state);
        QFETCH(float, age);
        QFETCH(bool, dark);
        FlowUniforms u;
        u.style = style;
        u.state = state;
        u.age = age;
        u.size = {400, 80};
        u.audio = 0.5f;
        float brightest = 0;
        overGrid([&](float x, float y) { brightest = std::max(brightest, flowFragment(u, x, y).a); });
        if (dark)
            QCOMPARE(brightest, 0.0f);
        else
            QVERIFY(brightest > 0.1f);
    }

    void roundAuroraStaysInsideItsCircle()
    {
        for (float phase : {0.0f, 2.0f})
            overGrid([&](float x, float y) {
                // The same radius expression as in auroraRoundAlpha, so both sides round alike
                // about which points lie on the circle.
                if (std::sqrt(x * x + y * y) >= 1.0f)
                    QCOMPARE(auroraRoundAlpha(x, y, phase, 1.0f, 1.0f, 1.0f), 0.0f);
            });
    }

    void palettePositions()
    {
        QCOMPARE(flowPalettePosition(-1, 1), 0.0f); // top-left: colour 0
        QCOMPARE(flowPalettePosition(1, -1), 3.0f); // bottom-right: colour 3
        QCOMPARE(flowPalettePosition(0, 0), 1.5f);
        // The position swings 1.5 either way around 1.5; leaving 0 … 3 would run past the four
        // colours.
        overGrid([&](float x, float) {
            const float t = auroraPalettePosition(x, 1.7f);
            QVERIFY(t >= 0.0f && t <= 3.0f);
        });
    }
};

#include "VoiceFlowShadingTest.moc"
VELOR_TEST(VoiceFlowShadingTest)
