// The flow glow on screen, drawn by Mesa's llvmpipe under the test X server: the baked shader
// against the float reference, the view's layers by state, the canvas's pauses and frame clock.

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

        QQuickWindow window;
        window.setColor(Qt::black);
        window.resize(canvas);
        VoiceFlowCanvas glow(window.contentItem());
        glow.setSize(canvas);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(glow.hasResources(), 10'000);

        uniforms.size = {float(canvas.width()), float(canvas.height())};
        glow.showUniforms(uniforms);
        const QImage frame = window.grabWindow();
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
