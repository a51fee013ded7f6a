// The flow glow on screen, drawn by Mesa's llvmpipe under the test X server: the baked shader
// against the float reference, the limits of each style and the palette's direction read off the
// drawn pixels, the view's layers by state, the canvas's pauses and frame clock.

#include "GraphicsDriver.h"
#include "VoiceShadingReference.h"

#include "effects/VoiceFlowCanvas.h"
#include "effects/VoiceFlowPipeline.h"

#include "fakes/FakeTime.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <cmath>
#include <memory>

Q_DECLARE_METATYPE(FlowUniforms)

namespace {

QString screenshotPath(const QString &name)
{
    const QString folder = QStringLiteral(VELOR_BINARY_DIR "/screenshots/effects");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

VoiceFloat4 rgb(const char *hex)
{
    const QColor c = QColor::fromString(QLatin1String(hex));
    return {float(c.redF()), float(c.greenF()), float(c.blueF()), 1};
}

// `uniforms` drawn by the real shader on a canvas of `size` over black: premultiplied colour as it
// is. Null when the canvas got no GPU resources.
QImage drawn(FlowUniforms uniforms, QSize size)
{
    QQuickWindow window;
    window.setColor(Qt::black);
    window.resize(size);
    VoiceFlowCanvas glow(window.contentItem());
    glow.setSize(size);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) || !QTest::qWaitFor([&] { return glow.hasResources(); }, 10'000))
        return {};
    uniforms.size = {float(size.width()), float(size.height())};
    glow.showUniforms(uniforms);
    return window.grabWindow();
}

// One channel of a pixel, 0 … 1.
float channel(const QImage &frame, int px, int py, int index)
{
    const QColor c = frame.pixelColor(px, py);
    return float(index == 0 ? c.redF() : index == 1 ? c.greenF() : c.blueF());
}

} // namespace

class VoiceFlowGlowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("the glow draws through OpenGL, which needs the xcb platform and an X server");
        pinGraphicsDriver();
    }

    void shaderMatchesTheReference_data()
    {
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<FlowUniforms>("uniforms");
        QTest::addColumn<QString>("screenshot");

        const VoiceFloat4 white{1, 1, 1, 1};
        FlowUniforms flow;
        flow.color = flow.color1 = flow.color2 = flow.color3 = white; // each channel shows the alpha
        flow.phase = 1.3f;
        QTest::newRow("flow, silent, light, white") << QSize(220, 220) << flow << QStringLiteral("flow-white");

        FlowUniforms voiced = flow;
        voiced.color = rgb("#A88BFF");
        voiced.color1 = rgb("#6FA0FF");
        voiced.color2 = rgb("#D98AE6");
        voiced.color3 = rgb("#8A96FF");
        voiced.audio = 0.8f;
        voiced.dark = 1;
        voiced.phase = 4.2f;
        voiced.strength = 1.3f;
        QTest::newRow("flow, voiced, dark") << QSize(220, 220) << voiced << QStringLiteral("flow");

        FlowUniforms aurora = voiced;
        aurora.style = 2;
        aurora.state = 1;
        aurora.age = 0.3f;
        aurora.strength = 1;
        QTest::newRow("aurora, rising") << QSize(320, 80) << aurora << QStringLiteral("aurora");

        FlowUniforms round = aurora;
        round.style = 3;
        round.state = 2;
        round.age = 2;
        QTest::newRow("round aurora, processing") << QSize(220, 220) << round << QStringLiteral("round-aurora");
    }

    void shaderMatchesTheReference()
    {
        QFETCH(QSize, canvas);
        QFETCH(FlowUniforms, uniforms);
        QFETCH(QString, screenshot);
        FakeTimeScope time; // the frame clock stands still: the fixed uniforms stay on screen
        uniforms.size = {float(canvas.width()), float(canvas.height())};
        const QImage frame = drawn(uniforms, canvas);
        QCOMPARE(frame.size(), canvas);
        QVERIFY(frame.save(screenshotPath(screenshot)));

        // Over black the premultiplied colour shows as it is.
        int compared = 0;
        float brightest = 0;
        for (int py = 2; py < canvas.height(); py += canvas.height() / 11)
            for (int px = 2; px < canvas.width(); px += canvas.width() / 13) {
                const auto want = VoiceShadingReference::flowFragment(
                    uniforms, VoiceShadingReference::flowU(px, canvas.width()),
                    VoiceShadingReference::flowV(py, canvas.height()));
                const QColor got = frame.pixelColor(px, py);
                const float tolerance = 3.0f / 255.0f;
                QVERIFY2(std::abs(float(got.redF()) - want.r) <= tolerance
                             && std::abs(float(got.greenF()) - want.g) <= tolerance
                             && std::abs(float(got.blueF()) - want.b) <= tolerance,
                         qPrintable(QStringLiteral("pixel (%1, %2): got %3 %4 %5, want %6 %7 %8")
                                        .arg(px).arg(py)
                                        .arg(got.redF()).arg(got.greenF()).arg(got.blueF())
                                        .arg(want.r).arg(want.g).arg(want.b)));
                brightest = std::max(brightest, want.a);
                ++compared;
            }
        QVERIFY(compared > 100);
        QVERIFY2(brightest > 0.1f, "the sampled pixels should not all be dark");
    }

    // Every pixel of each style against its limits, in white (each channel shows the output
    // alpha): a cap no voice passes, nothing at and beyond the edge of the shape, and nothing at
    // all once the aurora has ended.
    void shaderKeepsItsLimits_data()
    {
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<FlowUniforms>("uniforms");
        QTest::addColumn<float>("cap");       // no pixel above
        QTest::addColumn<float>("edge");      // dark at and beyond this distance from the centre
        QTest::addColumn<float>("brightest"); // some pixel at least this bright

        const VoiceFloat4 white{1, 1, 1, 1};
        FlowUniforms flow;
        flow.color = flow.color1 = flow.color2 = flow.color3 = white;
        flow.phase = 1.3f;
        // Strength 1 / 0.65 undoes the damping: what shows is the flow alpha itself.
        FlowUniforms silent = flow;
        silent.strength = 1 / 0.65f;
        QTest::newRow("silent flow, light") << QSize(200, 200) << silent << 0.72f << 1.0f << 0.1f;
        silent.dark = 1;
        QTest::newRow("silent flow, dark") << QSize(200, 200) << silent << 0.72f << 1.0f << 0.1f;
        FlowUniforms loud = flow;
        loud.audio = 1;
        loud.strength = 1 / 0.65f;
        QTest::newRow("loud flow, undamped") << QSize(200, 200) << loud << 0.72f << 1.08f << 0.719f;
        loud.strength = 1;
        QTest::newRow("loud flow, strength 1") << QSize(200, 200) << loud << 0.468f << 1.08f << 0.1f;
        loud.phase = 40;
        QTest::newRow("loud flow, strength 1, later") << QSize(200, 200) << loud << 0.468f << 1.08f << 0.1f;

        FlowUniforms aurora = flow;
        aurora.style = 2;
        aurora.audio = 0.5f;
        aurora.state = 1;
        aurora.age = 1;
        QTest::newRow("aurora while recording") << QSize(320, 80) << aurora << 0.95f << 99.0f << 0.1f;
        aurora.state = 3;
        aurora.age = 0.9f;
        QTest::newRow("ended aurora") << QSize(320, 80) << aurora << 0.0f << 0.0f << 0.0f;
        aurora.age = 5;
        QTest::newRow("ended aurora, later") << QSize(320, 80) << aurora << 0.0f << 0.0f << 0.0f;
        FlowUniforms round = aurora;
        round.style = 3;
        round.state = 1;
        round.age = 1;
        QTest::newRow("round aurora") << QSize(200, 200) << round << 0.95f << 1.0f << 0.1f;
        round.phase = 2;
        round.state = 2;
        QTest::newRow("round aurora, processing") << QSize(200, 200) << round << 0.95f << 1.0f << 0.1f;
        round.state = 3;
        round.age = 0.9f;
        QTest::newRow("ended round aurora") << QSize(200, 200) << round << 0.0f << 0.0f << 0.0f;
    }

    void shaderKeepsItsLimits()
    {
        QFETCH(QSize, canvas);
        QFETCH(FlowUniforms, uniforms);
        QFETCH(float, cap);
        QFETCH(float, edge);
        QFETCH(float, brightest);
        FakeTimeScope time;
        const QImage frame = drawn(uniforms, canvas);
        QCOMPARE(frame.size(), canvas);
        // Eight bits per channel: one step of rounding either way.
        const float step = 1.0f / 255.0f;
        float seen = 0;
        for (int py = 0; py < canvas.height(); ++py)
            for (int px = 0; px < canvas.width(); ++px) {
                const float a = channel(frame, px, py, 0);
                seen = std::max(seen, a);
                if (a > cap + step)
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is %3, above %4").arg(px).arg(py).arg(a).arg(cap)));
                const float x = VoiceShadingReference::flowU(px, canvas.width());
                const float y = VoiceShadingReference::flowV(py, canvas.height());
                if (std::sqrt(x * x + y * y) >= edge + 2 * step && a > 0)
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) beyond the edge is %3").arg(px).arg(py).arg(a)));
            }
        QVERIFY2(seen >= brightest, qPrintable(QStringLiteral("the brightest pixel is %1").arg(seen)));
    }

    // The flow's palette runs along the diagonal from the top-left (colour 0) to the
    // bottom-right (colour 3): position 3 × clamp((x − y + 2) / 4, 0, 1).
    void flowPaletteRunsCornerToCorner()
    {
        FakeTimeScope time;
        FlowUniforms flow;
        flow.color = {1, 0, 0, 1};
        flow.color1 = {0, 1, 0, 1};
        flow.color2 = {0, 0, 1, 1};
        flow.color3 = {1, 1, 1, 1};
        flow.phase = 1.3f;
        flow.strength = 6; // bright enough where the fade is deep to read the colour
        const QSize canvas(200, 200);
        const QImage frame = drawn(flow, canvas);
        QCOMPARE(frame.size(), canvas);
        struct Point {
            float x, y;   // uv
            float rgb[3]; // the palette's colour there
        };
        // Positions 0.75, 1.5 and 2.25.
        const Point points[] = {{-0.5f, 0.5f, {0.25f, 0.75f, 0}}, {0, 0, {0, 0.5f, 0.5f}}, {0.5f, -0.5f, {0.25f, 0.25f, 1}}};
        for (const Point &point : points) {
            const int px = int((point.x + 1) / 2 * canvas.width());
            const int py = int((1 - point.y) / 2 * canvas.height());
            // Over black the pixel is colour × alpha: compare the colour's shape, scaled to the
            // brightest channel.
            const float want = *std::max_element(point.rgb, point.rgb + 3);
            float got = 0;
            for (int i = 0; i < 3; ++i)
                got = std::max(got, channel(frame, px, py, i));
            QVERIFY2(got > 0.1f, qPrintable(QStringLiteral("too dark at (%1, %2) to read its colour").arg(point.x).arg(point.y)));
            for (int i = 0; i < 3; ++i) {
                const float share = channel(frame, px, py, i) / got;
                QVERIFY2(std::abs(share - point.rgb[i] / want) < 0.08f,
                         qPrintable(QStringLiteral("at (%1, %2) channel %3 is %4 of the brightest, want %5")
                                        .arg(point.x).arg(point.y).arg(i).arg(share).arg(point.rgb[i] / want)));
            }
        }
    }

    // Which layers the view shows: the underlay by state, aurora and reduce motion; the GPU layer
    // unless motion is reduced; nothing at all when not animated.
    void layersByState_data()
    {
        QTest::addColumn<QString>("properties");
        QTest::addColumn<bool>("reduced");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<qreal>("underlay");
        QTest::addColumn<bool>("canvas");
        QTest::newRow("flow") << QString() << false << true << 1.0 << true;
        QTest::newRow("not animated") << QStringLiteral("animated: false") << false << false << 1.0 << false;
        QTest::newRow("ending") << QStringLiteral("visualState: 3") << false << true << 0.0 << true;
        QTest::newRow("aurora") << QStringLiteral("motion.aurora: true") << false << true << 0.0 << true;
        QTest::newRow("reduced, flow") << QString() << true << true << 1.0 << false;
        QTest::newRow("reduced, round aurora") << QStringLiteral("motion.aurora: true") << true << true << 1.0 << false;
        QTest::newRow("reduced, aurora capsule")
            << QStringLiteral("motion.aurora: true; canvasSize: Qt.size(300, 60)") << true << true << 0.0 << false;
    }

    void layersByState()
    {
        QFETCH(QString, properties);
        QFETCH(bool, reduced);
        QFETCH(bool, shown);
        QFETCH(qreal, underlay);
        QFETCH(bool, canvas);

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQuickWindow window;
        window.resize(240, 240);
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtQuick\nimport Velor\nVoiceFlowGlow { size: 220; colors: ['#ff0000', "
                                         "'#00ff00']; reduceMotion: %1; %2 }")
                              .arg(reduced ? QStringLiteral("true") : QStringLiteral("false"), properties)
                              .toUtf8(),
                          QUrl(QStringLiteral("qrc:/VoiceFlowGlowTest.qml")));
        std::unique_ptr<QQuickItem> glow(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(glow, qPrintable(component.errorString()));
        glow->setParentItem(window.contentItem());

        auto *layer = glow->findChild<QQuickItem *>(QStringLiteral("underlay"));
        QVERIFY(layer);
        QCOMPARE(layer->isVisible(), shown && underlay > 0);
        QCOMPARE(layer->opacity(), underlay);
        auto *gpu = qvariant_cast<VoiceFlowCanvas *>(glow->property("canvas"));
        QCOMPARE(gpu != nullptr, canvas);
        if (gpu) {
            QCOMPARE(gpu->isRound(), !properties.contains(QLatin1String("canvasSize")));
            QCOMPARE(gpu->renderer().color1, (VoiceFloat4{0, 1, 0, 1})); // two colours: c0, c1, c1, c1
            QCOMPARE(gpu->renderer().color3, (VoiceFloat4{0, 1, 0, 1}));
        }
    }

    // Paused unless enabled, in a window and resourced; a pause forgets the last frame time.
    void canvasPauses()
    {
        FakeTimeScope time;
        QQuickWindow window;
        window.resize(100, 100);
        VoiceFlowCanvas glow;
        glow.setSize(QSizeF(100, 100));
        QVERIFY(glow.isPaused());
        glow.setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(!glow.isPaused(), 10'000);
        QVERIFY(glow.renderer().last != 0); // the first frame is drawn at once

        glow.setFlowEnabled(false);
        QVERIFY(glow.isPaused());
        QCOMPARE(glow.renderer().last, 0.0);
        glow.setFlowEnabled(true);
        QVERIFY(!glow.isPaused());

        glow.setParentItem(nullptr);
        QVERIFY(glow.isPaused());
        QCOMPARE(glow.renderer().last, 0.0);
    }

    // Frames follow the window at most 30 times a second, on the shared clock.
    void framesFollowTheClock()
    {
        FakeTimeScope time;
        QQuickWindow window;
        window.resize(100, 100);
        VoiceFlowCanvas glow(window.contentItem());
        glow.setSize(QSizeF(100, 100));
        glow.setVisualState(1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(!glow.isPaused(), 10'000);
        QCOMPARE(glow.renderer().age, 0.0f);

        for (int frame = 1; frame <= 4; ++frame) {
            // The next step waits for the window's frame and then for the 30 fps interval.
            QTRY_VERIFY_WITH_TIMEOUT(time.scheduler.pendingCount() > 0, 10'000);
            QVERIFY(*time.scheduler.nextDelay() >= std::chrono::milliseconds(33));
            time.advance(*time.scheduler.nextDelay());
            QVERIFY(std::abs(glow.renderer().age - frame * 0.034f) < 1e-4f);
            QCOMPARE(glow.frameUniforms().age, glow.renderer().age);
        }
    }
};

#include "VoiceFlowGlowTest.moc"
VELOR_TEST(VoiceFlowGlowTest)
