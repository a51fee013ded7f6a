// The surface wave: its colour helpers, the canvas's lifetime on the shared clock, the agent's
// trigger, and the shader drawn by llvmpipe against the float reference.

#include "GraphicsDriver.h"
#include "VoiceShadingReference.h"

#include "effects/SurfaceWaveAnchor.h"
#include "effects/VoiceSurfaceWave.h"

#include "fakes/FakePowerState.h"
#include "fakes/FakeReduceMotion.h"
#include "fakes/FakeTime.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtTest>

#include <cmath>
#include <memory>

using VoiceSurfaceWave::Owner;

namespace {

// Creates the folder on every call, because QImage::save does not create missing directories. The
// result of mkpath is not checked here; a folder that could not be made shows up as a failed save
// in the calling test.
QString screenshotPath(const QString &name)
{
    const QString folder = QStringLiteral(VELOR_BINARY_DIR "/screenshots/effects");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

// A window whose content item hosts the waves, with some QML content in it.
struct HostWindow {
    // Member order matters. host is initialised from window, so window has to be declared first,
    // and members are destroyed in reverse, so the QML content goes before the window and the
    // engine that created it.
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem *host = window.contentItem();
    std::unique_ptr<QQuickItem> content;

    // The QML is optional and gets its QtQuick import added here. If it does not compile or its
    // root is not an item, content stays null, so tests that pass QML check content before using
    // it. setParentItem sets only the visual parent; the unique_ptr keeps ownership.
    explicit HostWindow(QSize size = QSize(400, 300), const QByteArray &qml = {})
    {
        // Black has equal red, green and blue, so bare window areas between grey items add no
        // colour difference of their own in the dispersion test.
        window.setColor(Qt::black);
        window.resize(size);
        if (!qml.isEmpty()) {
            QQmlComponent component(&engine);
            component.setData("import QtQuick\n" + qml, QUrl(QStringLiteral("qrc:/VoiceSurfaceWaveTest.qml")));
            content.reset(qobject_cast<QQuickItem *>(component.create()));
            if (content)
                content->setParentItem(host);
        }
        window.show();
    }
    [[nodiscard]] bool exposed() { return QTest::qWaitForWindowExposed(&window); }
    // Looks at direct children of the content item and leaves out stopped canvases, since a
    // finished canvas can stay in the tree until its deletion is processed. It therefore counts
    // live waves, not remaining objects.
    [[nodiscard]] QList<VoiceSurfaceWaveCanvas *> runningCanvases() const
    {
        QList<VoiceSurfaceWaveCanvas *> found;
        for (QQuickItem *child : host->childItems())
            if (auto *canvas = qobject_cast<VoiceSurfaceWaveCanvas *>(child); canvas && !canvas->isStopped())
                found.append(canvas);
        return found;
    }
};

// Builds a wave that starts at the centre of the given size and covers all of it. For 320 × 240
// the origin is (160, 120), fadeDistance is half the shorter side, 120, and with 0.6 s the speed
// is 1.8 × 120 / 0.6 = 360. Tests change single fields afterwards; changing duration or size that
// way would leave the speed and the distances derived from the old values.
VoiceSurfaceUniforms lightWave(QSizeF size, float duration = 0.6f)
{
    VoiceSurfaceUniforms u;
    u.size = {float(size.width()), float(size.height())};
    u.origin = {u.size.x / 2, u.size.y / 2};
    u.region = {0, 0, u.size.x, u.size.y};
    u.duration = duration;
    u.band = 36;
    u.amplitude = 12;
    u.dispersion = 0.12f;
    u.tint = 0.48f;
    u.fadeDistance = std::min(u.size.x, u.size.y) / 2;
    u.propagationSpeed = 1.8f * u.fadeDistance / duration;
    u.overlay = 3;
    // Four equal whites keep the wave itself neutral, so a difference between red and blue in a
    // grey scene has to come from where the channels were sampled.
    u.color0 = u.color1 = u.color2 = u.color3 = {1, 1, 1, 1};
    return u;
}

} // namespace

// Qt Test runs the private slots as tests, once per row of the matching _data slot where there is
// one. The Q_OBJECT class is defined in this .cpp, so the .moc include at the end is needed for it
// to link.
class VoiceSurfaceWaveTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before all tests. A skip or a failure here keeps the rest from running, which is why
    // the tests can dereference the pipeline's resources without checking them again.
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("the wave draws through OpenGL, which needs the xcb platform and an X server");
        // The driver is pinned before the pipeline prepares, as the pixel comparisons below depend
        // on which renderer draws.
        pinGraphicsDriver();
        VoiceSurfacePipeline::shared().prepare();
        // Preparation may still be going on when prepare returns, so this spins the event loop for
        // up to 10 s. Finished does not mean successful; the check for resources after it tells
        // the two apart.
        QTRY_VERIFY_WITH_TIMEOUT(VoiceSurfacePipeline::shared().isFinished(), 10'000);
        QVERIFY(VoiceSurfacePipeline::shared().resources());
    }

    // An index past the end takes the last entry, so 5 in a list of two gives the second colour.
    // Short hex is read as a plain number whose lowest byte is blue: #12 is 18, hence (0, 0, 18).
    // Text without valid digits and an empty list both give white.
    void colorOfAList_data()
    {
        QTest::addColumn<QStringList>("colors");
        QTest::addColumn<int>("index");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("past the end: the last") << QStringList{"#FF0000", "#00FF00"} << 5 << QColor(0, 255, 0);
        QTest::newRow("first") << QStringList{"#FF0000", "#00FF00"} << 0 << QColor(255, 0, 0);
        QTest::newRow("#12") << QStringList{"#12"} << 0 << QColor(0, 0, 18);
        QTest::newRow("#zz: white") << QStringList{"#zz"} << 0 << QColor(Qt::white);
        QTest::newRow("#: white") << QStringList{"#"} << 0 << QColor(Qt::white);
        QTest::newRow("empty list: white") << QStringList{} << 2 << QColor(Qt::white);
    }

    void colorOfAList()
    {
        QFETCH(QStringList, colors);
        QFETCH(int, index);
        QFETCH(QColor, expected);
        const VoiceFloat4 got = VoiceSurfaceWave::color(index, colors);
        // The helper returns channels as fractions of 255 with alpha 1, so the blue of #12 is
        // expected as 18 / 255, about 0.071.
        QCOMPARE(got, (VoiceFloat4{float(expected.red()) / 255, float(expected.green()) / 255,
                                   float(expected.blue()) / 255, 1}));
    }

    // Channels are truncated, not rounded: 0.5 × 255 = 127.5 becomes 127, or 7F, where rounding
    // would give 80. Whole byte values such as A8 must still come back unchanged. An invalid
    // QColor gives white, not the black its zero channels would suggest.
    void hexString_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("expected");
        QTest::newRow("red 0.5 truncates to 7F") << QColor::fromRgbF(0.5f, 0, 0) << QStringLiteral("#7F0000");
        QTest::newRow("opaque colour") << QColor(0xA8, 0x8B, 0xFF) << QStringLiteral("#A88BFF");
        QTest::newRow("opacity ignored") << QColor(0x12, 0x34, 0x56, 10) << QStringLiteral("#123456");
        QTest::newRow("invalid: white") << QColor() << QStringLiteral("#FFFFFF");
    }

    void hexString()
    {
        QFETCH(QColor, color);
        QFETCH(QString, expected);
        QCOMPARE(VoiceSurfaceWave::hexString(color), expected);
    }

    // Zero, negative, NaN and infinite durations give no value at all, while a finite one that is
    // too long is cut to 60 s. Infinity is thus refused and not treated as a very long duration.
    void durationRule_data()
    {
        QTest::addColumn<float>("seconds");
        QTest::addColumn<float>("usable"); // -1: none
        QTest::newRow("0") << 0.0f << -1.0f;
        QTest::newRow("-1") << -1.0f << -1.0f;
        QTest::newRow("NaN") << float(NAN) << -1.0f;
        QTest::newRow("infinite") << float(INFINITY) << -1.0f;
        QTest::newRow("1e9: a minute") << 1e9f << 60.0f;
        QTest::newRow("0.6") << 0.6f << 0.6f;
    }

    void durationRule()
    {
        QFETCH(float, seconds);
        QFETCH(float, usable);
        const auto got = VoiceSurfaceWave::usableDuration(seconds);
        // The table writes "no value" as -1, so a positive entry means that the optional must be
        // filled.
        QCOMPARE(got.has_value(), usable > 0);
        if (got)
            QCOMPARE(*got, usable);
    }

    // What ends a canvas, each exactly once.
    void canvasEnds_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<bool>("atOnce"); // ended before any frame
        QTest::newRow("start older than the duration") << QStringLiteral("late start") << true;
        QTest::newRow("duration over") << QStringLiteral("expiry") << false;
        QTest::newRow("host resized") << QStringLiteral("resize") << false;
        QTest::newRow("host hidden") << QStringLiteral("hide") << false;
        QTest::newRow("host out of its window") << QStringLiteral("host leaves") << false;
        QTest::newRow("canvas out of its window") << QStringLiteral("canvas leaves") << false;
        QTest::newRow("finished twice") << QStringLiteral("twice") << false;
        QTest::newRow("frame past the duration") << QStringLiteral("late frame") << false;
    }

    void canvasEnds()
    {
        QFETCH(QString, cause);
        QFETCH(bool, atOnce);
        // Declared before the window and the canvas, so that the fake clock is in place when they
        // first read the time and is still there when they are destroyed.
        FakeTimeScope time;
        HostWindow frame;
        QVERIFY(frame.exposed());
        // A child item serves as host, and not the window's content item, because the cases below
        // resize it, hide it and take it out of its window.
        QQuickItem host(frame.host);
        host.setSize(QSizeF(200, 150));

        const double now = Clock::shared().uptimeSeconds();
        int finishedCount = 0;
        // The late start is 1 s old while the wave lasts 0.6 s, so it is over on creation.
        // makeCanvas still returns the canvas, already stopped, and has already called the
        // callback. The QPointer turns null when the canvas is deleted, which the end of the test
        // waits for.
        QPointer<VoiceSurfaceWaveCanvas> canvas = VoiceSurfaceWave::makeCanvas(
            &host, *VoiceSurfacePipeline::shared().resources(), Owner::recording,
            cause == QLatin1String("late start") ? now - 1.0 : now, lightWave(host.size()),
            [&finishedCount] { ++finishedCount; });
        // A failed check returns from the function early. The guard then ends a canvas that is
        // still there while finishedCount, which the callback changes by reference, is still
        // alive. On a canvas that has already ended, finish must not count again, as the "finished
        // twice" row checks.
        auto endAtExit = qScopeGuard([&canvas] {
            if (canvas)
                canvas->finish();
        });
        QVERIFY(canvas);
        QCOMPARE(canvas->isStopped(), atOnce);
        QCOMPARE(finishedCount, atOnce ? 1 : 0);
        if (atOnce)
            return;
        QCOMPARE(canvas->z(), 1000.0);
        QCOMPARE(canvas->parentItem(), host.parentItem()); // beside the host, not inside it
        QCOMPARE(canvas->position(), host.position());

        // Two ways past the 0.6 s duration. For expiry the whole time scope moves 0.7 s and the
        // test draws no frame itself, so the end has to come from scheduled work. For the late
        // frame only the clock moves, and drawFrame has to notice that the wave is over.
        if (cause == QLatin1String("expiry"))
            time.advance(std::chrono::milliseconds(700));
        else if (cause == QLatin1String("late frame")) {
            time.clock.advance(std::chrono::milliseconds(700));
            canvas->drawFrame();
        } else if (cause == QLatin1String("twice")) {
            canvas->finish();
            canvas->finish();
        } else {
            // No time passes in these cases, so the change to the host or the canvas is the only
            // thing that can end the wave. It may end at once or on the next frame; both are
            // accepted.
            if (cause == QLatin1String("resize"))
                host.setWidth(180);
            else if (cause == QLatin1String("hide"))
                host.setVisible(false);
            else if (cause == QLatin1String("host leaves"))
                host.setParentItem(nullptr);
            else if (cause == QLatin1String("canvas leaves"))
                canvas->setParentItem(nullptr);
            canvas->drawFrame(); // the next frame, if it has not ended already
        }
        // The canvas may already have been deleted, in which case the QPointer is null and that
        // counts as ended. The counter is what proves that the callback ran, and ran once.
        QVERIFY(!canvas || canvas->isStopped());
        QCOMPARE(finishedCount, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!canvas, 10'000); // removed and deleted
        QVERIFY(frame.runningCanvases().isEmpty());
    }

    // Two waves of different owners can run on one host at the same time. Stopping with an owner
    // ends that owner's wave and leaves the other; stopping with nullopt ends whatever is left.
    void stopByOwner()
    {
        FakeTimeScope time;
        HostWindow frame;
        QVERIFY(frame.exposed());
        const auto resources = *VoiceSurfacePipeline::shared().resources();
        const double now = Clock::shared().uptimeSeconds();
        const auto uniforms = lightWave(frame.host->size());
        auto *recording = VoiceSurfaceWave::makeCanvas(frame.host, resources, Owner::recording, now, uniforms, {});
        auto *agent = VoiceSurfaceWave::makeCanvas(frame.host, resources, Owner::agent, now, uniforms, {});
        QVERIFY(recording && agent);

        VoiceSurfaceWave::stop(frame.host, Owner::agent);
        // The raw pointer is read straight after the stop, with no event loop in between. This
        // relies on a stopped canvas being deleted later and not inside stop.
        QVERIFY(agent->isStopped());
        QVERIFY(!recording->isStopped());
        VoiceSurfaceWave::stop(frame.host, std::nullopt);
        QVERIFY(recording->isStopped());
    }

    // The frame rate is chosen once, when the canvas is made: 30 while power is constrained and 60
    // otherwise.
    void powerConstrainedAtCreationHoldsForTheWave_data()
    {
        QTest::addColumn<bool>("constrained");
        QTest::addColumn<int>("rate");
        QTest::newRow("saving power") << true << 30;
        QTest::newRow("not saving power") << false << 60;
    }

    void powerConstrainedAtCreationHoldsForTheWave()
    {
        QFETCH(bool, constrained);
        QFETCH(int, rate);
        FakeTimeScope time;
        FakePowerState power;
        // The fake has to be installed and set before makeCanvas, since the state at creation is
        // the one that counts.
        PowerState::setShared(&power);
        power.setConstrained(constrained);
        HostWindow frame;
        QVERIFY(frame.exposed());
        auto *canvas = VoiceSurfaceWave::makeCanvas(frame.host, *VoiceSurfacePipeline::shared().resources(),
                                                    Owner::recording, Clock::shared().uptimeSeconds(),
                                                    lightWave(frame.host->size()), {});
        QVERIFY(canvas);
        // Flipping the state after creation shows that the running wave keeps its rate: a canvas
        // that read the state again would report 60 in the first row and 30 in the second.
        power.setConstrained(!constrained);
        QCOMPARE(canvas->frameRate(), rate);
        canvas->finish();
        PowerState::setShared(nullptr);
    }

    // The light-only wave and the displacing overlay drawn on the GPU against the reference.
    void shaderMatchesTheReference_data()
    {
        QTest::addColumn<float>("overlay");
        QTest::addColumn<float>("dark");
        QTest::addColumn<QString>("screenshot");
        QTest::newRow("light only") << 3.0f << 1.0f << QStringLiteral("wave-light");
        QTest::newRow("overlay, dark") << 1.0f << 1.0f << QStringLiteral("wave-overlay-dark");
        QTest::newRow("overlay, light") << 1.0f << 0.0f << QStringLiteral("wave-overlay-light");
    }

    void shaderMatchesTheReference()
    {
        QFETCH(float, overlay);
        QFETCH(float, dark);
        QFETCH(QString, screenshot);
        FakeTimeScope time;
        // An even, opaque content, so that every displaced sample reads the same colour.
        HostWindow frame(QSize(320, 240), "Rectangle { width: 320; height: 240; color: '#285aa0' }");
        QVERIFY(frame.content);
        QQuickWindow &window = frame.window;
        QVERIFY(frame.exposed());

        // The same uniforms go to the canvas and, further down, to the reference, so both sides
        // draw from one set of values. Only the age is filled in later.
        VoiceSurfaceUniforms u = lightWave(QSizeF(320, 240));
        u.overlay = overlay;
        u.dark = dark;
        // Four clearly different colours, so that a swapped or wrongly mixed one shows up as a
        // channel error. With the white defaults such a mistake would stay hidden.
        u.color0 = {1, 0.3f, 0.2f, 1};
        u.color1 = {0.2f, 1, 0.3f, 1};
        u.color2 = {0.3f, 0.2f, 1, 1};
        u.color3 = {1, 1, 0.2f, 1};
        const double start = Clock::shared().uptimeSeconds();
        // The panel is the host: the wave lies beside it, outside what its snapshot holds.
        auto *canvas = VoiceSurfaceWave::makeCanvas(frame.content.get(), *VoiceSurfacePipeline::shared().resources(),
                                                    Owner::recording, start, u, {});
        QVERIFY(canvas);
        // The clock moves by 0.15 s, a quarter of the duration, and then stands still. The frame
        // drawn next and the later grab thus show the same moment however long the rendering
        // takes.
        time.clock.advance(std::chrono::milliseconds(150));
        canvas->drawFrame();
        // The reference takes the age the canvas really used, so a rounding difference in the time
        // does not turn into a colour difference. The check after it makes sure that this age is
        // still the intended 0.15 s.
        u.age = canvas->uniforms().age;
        QVERIFY(std::abs(u.age - 0.15f) < 1e-4f);
        const QImage image = window.grabWindow();
        QVERIFY(image.save(screenshotPath(screenshot)));

        // Over the window's opaque colour: result = wave + background × (1 − wave alpha); the
        // snapshot is that same colour, opaque.
        const QColor background(0x28, 0x5a, 0xa0);
        // These values must stay equal to the colour in the QML string above. They serve as the
        // snapshot sample for the reference and as the backdrop in the blend.
        const VoiceShadingReference::Rgba content{float(background.redF()), float(background.greenF()),
                                                  float(background.blueF()), 1};
        int compared = 0;
        float strongest = 0;
        // Checks a grid of 27 rows by 29 columns, 783 pixels.
        for (int py = 3; py < 240; py += 9)
            for (int px = 3; px < 320; px += 11) {
                // Adding 0.5 addresses the pixel's centre, where a fragment is evaluated, and the
                // division brings it into 0 to 1. Column 3 becomes 3.5 / 320, about 0.011.
                const auto wave = VoiceShadingReference::surfaceFragment(u, (float(px) + 0.5f) / 320,
                                                                         (float(py) + 0.5f) / 240, content);
                // The wave's colour already includes its alpha, so it is added as it is. With wave
                // red 0.3, alpha 0.3 and content red 40 / 255, the result is 0.3 + 0.157 × 0.7,
                // about 0.41.
                const float want[] = {wave.r + content.r * (1 - wave.a), wave.g + content.g * (1 - wave.a),
                                      wave.b + content.b * (1 - wave.a)};
                const QColor got = image.pixelColor(px, py);
                const float have[] = {float(got.redF()), float(got.greenF()), float(got.blueF())};
                // Three steps of 255 leave room for 8-bit rounding and small differences in shader
                // arithmetic.
                for (int c = 0; c < 3; ++c)
                    QVERIFY2(std::abs(have[c] - want[c]) <= 3.0f / 255.0f,
                             qPrintable(QStringLiteral("pixel (%1, %2) channel %3: got %4, want %5")
                                            .arg(px).arg(py).arg(c).arg(have[c]).arg(want[c])));
                strongest = std::max(strongest, wave.a);
                ++compared;
            }
        // These two checks keep the comparison from passing on nothing: enough pixels must have
        // been visited, and the reference wave must be visible somewhere. The light-only wave,
        // overlay 3, is fainter and needs a peak alpha above 0.05; the displacing one, overlay 1,
        // needs more than 0.3.
        QVERIFY(compared > 500);
        QVERIFY(strongest > (overlay > 2.5f ? 0.05f : 0.3f));
        canvas->finish();
    }

    // With dispersion the red and blue samples part from the green one at the content's edges;
    // without it a grey content stays grey under a white wave.
    void dispersionSplitsTheChannels_data()
    {
        QTest::addColumn<float>("dispersion");
        QTest::addColumn<bool>("fringes");
        QTest::newRow("none") << 0.0f << false;
        QTest::newRow("0.12") << 0.12f << true;
    }

    void dispersionSplitsTheChannels()
    {
        QFETCH(float, dispersion);
        QFETCH(bool, fringes);
        FakeTimeScope time;
        // Grey stripes: edges for the lens to bend.
        HostWindow frame(QSize(320, 240), "Item { width: 320; height: 240; Repeater { model: 20; Rectangle { x: index * "
                                          "16; width: 8; height: 240; color: '#808080' } } }");
        QVERIFY(frame.content);
        QVERIFY(frame.exposed());
        VoiceSurfaceUniforms u = lightWave(QSizeF(320, 240));
        u.overlay = 1;
        u.dark = 1;
        u.dispersion = dispersion;
        // The window's content item is the host here, so the stripes are inside what the wave
        // displaces.
        auto *canvas = VoiceSurfaceWave::makeCanvas(frame.host, *VoiceSurfacePipeline::shared().resources(),
                                                    Owner::recording, Clock::shared().uptimeSeconds(), u, {});
        QVERIFY(canvas);
        time.clock.advance(std::chrono::milliseconds(150));
        canvas->drawFrame();
        const QImage image = frame.window.grabWindow();
        if (fringes)
            QVERIFY(image.save(screenshotPath(QStringLiteral("wave-overlay-stripes"))));
        // Red and blue are equal all over the undisturbed scene. Where the red sample falls on a
        // stripe and the blue one in a gap, they read 128 and 0 before blending. Every column is
        // scanned because fringes along the vertical edges can be narrow, while every other row is
        // enough.
        int widest = 0;
        for (int py = 0; py < 240; py += 2)
            for (int px = 0; px < 320; ++px) {
                const QColor got = image.pixelColor(px, py);
                widest = std::max(widest, std::abs(got.red() - got.blue()));
            }
        // The limits lie well apart: up to 2 is put down to rounding, and more than 10 counts as a
        // real split. A value between them fails both rows.
        if (fringes)
            QVERIFY2(widest > 10, qPrintable(QString::number(widest)));
        else
            QVERIFY2(widest <= 2, qPrintable(QString::number(widest)));
        canvas->finish();
    }

    // The agent's trigger: one wave per activation, never a stale or unwanted one.
    void trigger_data()
    {
        // A script is a list of words carried out from left to right. "flow" and "duration="
        // change only the local motion, which reaches the anchor with the next "on", so they have
        // to stand before it.
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("waves");
        QTest::newRow("activation") << QStringLiteral("on") << 1;
        QTest::newRow("updates while active start nothing more") << QStringLiteral("on colours dark") << 1;
        QTest::newRow("wave 0: never") << QStringLiteral("flow on") << 0;
        QTest::newRow("on, off, on in one turn: at most one") << QStringLiteral("on off on") << 1;
        QTest::newRow("reduce motion: none") << QStringLiteral("reduced on") << 0;
        QTest::newRow("stale request: no canvas") << QStringLiteral("on trigger off") << 0;
        QTest::newRow("duration 0") << QStringLiteral("duration=0 on") << 0;
        QTest::newRow("duration -1") << QStringLiteral("duration=-1 on") << 0;
        QTest::newRow("duration NaN") << QStringLiteral("duration=nan on") << 0;
        QTest::newRow("duration 1e9: a minute") << QStringLiteral("duration=1e9 on") << 1;
    }

    void trigger()
    {
        QFETCH(QString, script);
        QFETCH(int, waves);
        FakeTimeScope time;
        FakeReduceMotion reduceMotion;
        ReduceMotion::setShared(&reduceMotion);
        // Takes the fake out again on every way out of the test, including a failed check. It is
        // declared before the window and the anchor, so they are destroyed while the fake is still
        // installed.
        auto restore = qScopeGuard([] { ReduceMotion::setShared(nullptr); });
        HostWindow frame;
        QVERIFY(frame.exposed());
        SurfaceWaveAnchor anchor(frame.host);
        anchor.setPosition(QPointF(100, 60));
        anchor.setSize(QSizeF(40, 40));
        VoiceGlowMotion motion{.wave = 1};
        anchor.setColors({QColor(255, 0, 0), QColor(0, 0, 255)});

        // The scheduler does not run between the words, so the whole script plays within one turn.
        // That is what lets "on off on" ask twice before any canvas is made.
        for (const QString &step : script.split(QLatin1Char(' '))) {
            if (step == QLatin1String("flow"))
                motion.wave = 0;
            else if (step.startsWith(QLatin1String("duration=")))
                motion.duration = step.mid(9).toFloat();
            else if (step == QLatin1String("reduced"))
                reduceMotion.setReduced(true);
            else if (step == QLatin1String("on")) {
                // The motion is set first because activation is what asks for the wave, using the
                // motion the anchor has at that point.
                anchor.setMotion(motion);
                anchor.setActive(true);
            } else if (step == QLatin1String("off"))
                anchor.setActive(false);
            else if (step == QLatin1String("colours"))
                anchor.setColors({QColor(0, 255, 0)});
            else if (step == QLatin1String("dark"))
                anchor.setDark(true);
            else if (step == QLatin1String("trigger")) {
                // A request whose canvas is due on a later turn (the pipeline answers at once).
                VoiceSurfaceWave::trigger(&anchor, {}, motion, false);
                // Shows that the request was really recorded on the host. Without this the row
                // could pass simply because nothing had been asked for, instead of because "off"
                // cancelled it.
                QVERIFY(VoiceSurfaceWave::epoch(frame.host));
            }
        }
        // The second pass gives work that was scheduled during the first one its turn.
        time.scheduler.runDue();
        time.scheduler.runDue();
        QCOMPARE(int(frame.runningCanvases().size()), waves);
        if (waves == 0) {
            // Having no canvas is not enough: a leftover epoch would mean that the host still
            // holds a request.
            QVERIFY(!VoiceSurfaceWave::epoch(frame.host));
            return;
        }
        VoiceSurfaceWaveCanvas *canvas = frame.runningCanvases().constFirst();
        QCOMPARE(canvas->waveOwner(), Owner::agent);
        QCOMPARE(VoiceSurfaceWave::epoch(frame.host)->canvas, canvas);
        // For 1e9 this expects 60, the cap from the duration rule; the other rows expect the
        // motion's own duration.
        QCOMPARE(canvas->uniforms().duration, std::min(motion.duration, 60.0f));

        anchor.setActive(false); // leaving the listening state stops it at once
        QVERIFY(canvas->isStopped());
        QVERIFY(!VoiceSurfaceWave::epoch(frame.host));
    }

    // The agent wave's parameters from the motion and the host.
    void agentUniforms_data()
    {
        QTest::addColumn<QVariantList>("colors");
        QTest::addColumn<bool>("dark");
        QTest::newRow("palette") << QVariantList{QColor(255, 0, 0), QColor(0, 255, 0)} << true;
        QTest::newRow("empty palette: white") << QVariantList{} << false;
    }

    void agentUniforms()
    {
        QFETCH(QVariantList, colors);
        QFETCH(bool, dark);
        FakeTimeScope time;
        HostWindow frame(QSize(400, 300));
        QVERIFY(frame.exposed());
        SurfaceWaveAnchor anchor(frame.host);
        anchor.setPosition(QPointF(100, 60));
        anchor.setSize(QSizeF(40, 40));
        anchor.setColors(colors);
        anchor.setDark(dark);
        // Everything is set before activation, since changes made while the anchor is active do
        // not start another wave.
        anchor.setMotion(VoiceGlowMotion{.wave = 1, .strength = 1.25f, .duration = 0.8f, .refraction = 0.1f,
                                         .dispersion = 0.05f});
        anchor.setActive(true);
        time.scheduler.runDue();
        time.scheduler.runDue();
        QCOMPARE(int(frame.runningCanvases().size()), 1);
        const VoiceSurfaceUniforms u = frame.runningCanvases().constFirst()->uniforms();

        // Size and region come from the host, 400 × 300, and not from the 40 × 40 anchor, which
        // only supplies the origin: 100 + 40 / 2 = 120 and 60 + 40 / 2 = 80.
        QCOMPARE(u.size, (VoiceFloat2{400, 300}));
        QCOMPARE(u.origin, (VoiceFloat2{120, 80})); // the anchor's centre, y down
        QCOMPARE(u.region, (VoiceFloat4{0, 0, 400, 300}));
        QCOMPARE(u.band, 36.0f);
        // Strength scales the base of 12, and refraction counts relative to 0.055: 1.25 × 12 × 0.1
        // / 0.055 is about 27.27. A tolerance is used because the order of the float operations
        // can change the last digits.
        QVERIFY(std::abs(u.amplitude - 1.25f * 12 * 0.1f / 0.055f) < 1e-4f);
        QCOMPARE(u.dispersion, 0.05f);
        QCOMPARE(u.dark, dark ? 1.0f : 0.0f);
        QCOMPARE(u.tint, 1.25f * 0.48f);
        // Half the host's shorter side, 300 / 2. The speed follows from it as 1.8 × 150 / 0.8 =
        // 337.5.
        QCOMPARE(u.fadeDistance, 150.0f);
        QVERIFY(std::abs(u.propagationSpeed - 1.8f * 150 / 0.8f) < 1e-3f);
        QCOMPARE(u.overlay, 3.0f);
        QCOMPARE(u.padding1, 0.0f);
        const VoiceFloat4 white{1, 1, 1, 1};
        if (colors.isEmpty()) {
            QCOMPARE(u.color0, white);
            QCOMPARE(u.color3, white);
        } else {
            QCOMPARE(u.color0, (VoiceFloat4{1, 0, 0, 1}));
            QCOMPARE(u.color1, (VoiceFloat4{0, 1, 0, 1}));
            QCOMPARE(u.color3, (VoiceFloat4{0, 1, 0, 1})); // a short palette repeats its last colour
        }
        QCOMPARE(u.controlsOpacity, 0.0f);
        // Ends the wave while the window and the fake time it runs on still exist.
        anchor.setActive(false);
    }
};

#include "VoiceSurfaceWaveTest.moc"
VELOR_TEST(VoiceSurfaceWaveTest)
