// The surface wave panel on fake time with doubles for the pipeline, the canvas and the screen
// capture: when it shows, where, with which uniforms, and every race between its resources, its
// picture, its 0.1 s fallback, the capsule and stop().

#include "hud/FloatingHUDPanel.h"
#include "hud/CapsuleGlow.h"
#include "hud/HUDVoiceSurfaceWave.h"
#include "remoteconfig/RemoteConfig.h"

#include "fakes/FakeFloatingPanelSystem.h"
#include "fakes/FakePowerState.h"
#include "fakes/FakeReduceMotion.h"
#include "fakes/FakeScreenCapture.h"
#include "fakes/FakeTime.h"
#include "support/TestRegistry.h"

#include "platform/preferences/Preferences.h"

#include <QPointer>
#include <QtTest>

#include <array>

using namespace std::chrono_literals;

namespace {

// The pipeline answers when the test says so (or at once); canvases are plain items that end when
// stopped or when the test finishes them.
struct DrawingDouble final : SurfaceWaveDrawing {
    // One started canvas. `item` turns null when the item is deleted, which is how the tests see
    // that a canvas has ended; the entry itself stays in the list.
    struct Canvas {
        QPointer<QQuickItem> item;
        QImage backdrop;
        VoiceSurfaceUniforms uniforms;
        std::function<void()> finished;
    };
    // When true, prepare() calls back before it returns; when false, the callbacks queue in
    // `waiting` until answer() is called, which lets a test put stop() or a second start() in
    // between.
    bool answerAtOnce = true;
    bool gpu = true;
    int prepares = 0;
    std::vector<std::function<void(const std::optional<Resources> &)>> waiting;
    std::vector<Canvas> canvases;
    int stops = 0;

    // startCanvas() ignores its resources, so the names matter only in being there: what the wave
    // looks at is whether it got resources or nullopt.
    [[nodiscard]] static Resources resources() { return {QStringLiteral("surfaceVertex"), QStringLiteral("surfaceFragment"), std::nullopt}; }

    void prepare(std::function<void(const std::optional<Resources> &)> done) override
    {
        ++prepares;
        // A call without a callback is counted in `prepares` but has nobody to answer.
        if (!done)
            return;
        if (answerAtOnce)
            done(gpu ? std::optional(resources()) : std::nullopt);
        else
            waiting.push_back(std::move(done));
    }
    void answer()
    {
        // The list is taken out before the calls, because a callback may start a wave again and
        // add to `waiting` while the loop runs.
        auto pending = std::move(waiting);
        waiting.clear();
        for (const auto &done : pending)
            done(gpu ? std::optional(resources()) : std::nullopt);
    }
    QQuickItem *startCanvas(QQuickItem *host, const Resources &, const VoiceSurfaceUniforms &uniforms,
                            std::function<void()> finished) override
    {
        // The canvas becomes a sibling of the backdrop, owned by the same parent item, so it also
        // goes when that parent is destroyed.
        auto *item = new QQuickItem(host->parentItem());
        auto *backdrop = dynamic_cast<SurfaceWaveBackdrop *>(host);
        // Keeps a copy of the backdrop's picture as it was at the start, so tests can tell a real
        // capture from the 1 × 1 fallback.
        canvases.push_back({item, backdrop ? backdrop->image() : QImage(), uniforms, std::move(finished)});
        return item;
    }
    void stopCanvas(QQuickItem *canvas) override
    {
        ++stops;
        for (Canvas &entry : canvases)
            if (entry.item == canvas)
                end(entry);
    }
    static void end(Canvas &entry)
    {
        // The item is deleted before the callback runs, so the wave finds the canvas already gone.
        // Emptying `finished` with std::exchange makes it run once at most, even if the wave stops
        // the canvas from within the callback or a test ends the entry again.
        delete entry.item.data();
        if (auto finished = std::exchange(entry.finished, nullptr))
            finished();
    }
};

// Fake time, a fake window system (1440 × 900, visible below a 25-point bar) and screen, the
// wave's server switches on, and a shown capsule centred at (720, 800).
struct Fixture {
    // Members are built from top to bottom, so the fake time, window system and screen are in
    // place before the wave and the capsule are made.
    std::unique_ptr<Preferences> preferences = Preferences::inMemory();
    FakeTimeScope time;
    FakeFloatingPanelSystem system;
    FakeScreenCapture capture;
    FakeReduceMotion reduceMotion;
    FakePowerState power;
    // Not owned: the wave holds the double, so this pointer is good only until `wave` is reset.
    DrawingDouble *drawing = nullptr;
    std::unique_ptr<HUDVoiceSurfaceWave> wave;
    std::unique_ptr<FloatingHUDPanel> capsule = std::make_unique<FloatingHUDPanel>();

    // Installs shared settings that outlast the object, which the destructor puts back one by one.
    // The defaults meet the conditions for a wave; a test changes one of them to see it refused.
    explicit Fixture(const QString &style = QStringLiteral("wave"), bool waveSwitch = true)
    {
        Preferences::setStandard(preferences.get());
        RemoteConfig::resetCacheForTesting();
        ReduceMotion::setShared(&reduceMotion);
        PowerState::setShared(&power);
        RemoteConfig config;
        RemoteSpaceHoldGlowConfig glow;
        glow.motion.style = style;
        config.spaceHoldGlow = glow;
        RemoteConfig::storeCached(config);
        CapsuleGlow::setEntitlementsSource([waveSwitch] {
            Entitlements entitlements;
            entitlements.features = std::map<QString, QString>{
                {QStringLiteral("voiceWaveGlow"), waveSwitch ? QStringLiteral("on") : QStringLiteral("off")}};
            return std::optional<Entitlements>(entitlements);
        });
        // The full screen, then its visible part: below the 25-point bar, 875 points remain, down
        // to y 900.
        system.screenList = {{QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 875)}};
        auto owned = std::make_unique<DrawingDouble>();
        drawing = owned.get();
        wave = std::make_unique<HUDVoiceSurfaceWave>(std::move(owned));
        // The centre follows from the sizes: 620 + 100 = 720 and 772 + 28 = 800. The expected
        // rectangles in the cases below depend on it.
        capsule->setGeometry(QRect(620, 772, 200, 56));
        capsule->show();
    }
    ~Fixture()
    {
        // The wave goes before the capsule it was started on. Panels may be left for deferred
        // deletion, so the events are delivered here, while the fakes and shared settings they
        // could still use are in place.
        wave.reset();
        capsule.reset();
        QTest::qWait(1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CapsuleGlow::setEntitlementsSource({});
        RemoteConfig::resetCacheForTesting();
        ReduceMotion::setShared(nullptr);
        PowerState::setShared(nullptr);
        Preferences::setStandard(nullptr);
    }

    void start() { wave->start(*capsule, QStringLiteral("dictate")); }
    // Counts canvases ever started, including ended ones: it stays at 1 after a stop, and 2 would
    // mean that one start drew twice.
    [[nodiscard]] int built() const { return int(drawing->canvases.size()); }
    // No panel, no canvas running, no observers, nothing pending.
    [[nodiscard]] bool idle() const
    {
        bool running = false;
        for (const auto &canvas : drawing->canvases)
            running = running || canvas.item;
        return !wave->panel() && !running && wave->observerCount() == 0 && !wave->capturing() && !wave->fallbackPending();
    }
};

// The cases below speak of the window system's coordinates with the origin bottom left: a screen
// of 1440 × 900 points whose visible area is `visible`.
QRectF fromBottomLeft(const QRectF &rect, double screenHeight = 900)
{
    // Flips the y axis: a capsule at y 72, 56 high, becomes 900 − 72 − 56 = 772. Applying it twice
    // gives the first rectangle again, so it serves for inputs and expectations alike.
    return QRectF(rect.x(), screenHeight - rect.y() - rect.height(), rect.width(), rect.height());
}

} // namespace

// Most cases follow one pattern: build a Fixture, start the wave, advance the fake time past a
// known moment and count captures and canvases. The picture is due 30 ms after the start unless a
// case changes the delay, the fallback at 100 ms.
class SurfaceWavePanelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The graphics API has to be chosen before the first QQuickWindow is made, hence here and not
    // in the Fixture. Software rendering needs no GPU.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void geometry_data()
    {
        QTest::addColumn<QRectF>("visible");   // bottom-left origin
        QTest::addColumn<QPointF>("centre");   // the capsule's, bottom-left origin
        QTest::addColumn<QRectF>("expected");  // bottom-left origin; empty: none
        const QRectF usual(0, 0, 1440, 875);
        // The panel is 640 × 380, centred across the capsule, with its lower edge 96 below the
        // capsule's centre: 720 − 320 = 400 and 100 − 96 = 4.
        QTest::newRow("1440 × 875, capsule at (720, 100)") << usual << QPointF(720, 100) << QRectF(400, 4, 640, 380);
        QTest::newRow("x0 = −20 is raised to 0") << usual << QPointF(300, 100) << QRectF(0, 4, 640, 380);
        // 1400 − 320 = 1080 would run off the screen, so x is held at 1440 − 640 = 800.
        QTest::newRow("right edge") << usual << QPointF(1400, 100) << QRectF(800, 4, 640, 380);
        QTest::newRow("y0 below the area is raised") << usual << QPointF(720, 40) << QRectF(400, 0, 640, 380);
        // 860 − 96 = 764 is held at 875 − 380 = 495, the highest place where the panel still fits.
        QTest::newRow("top edge") << usual << QPointF(720, 860) << QRectF(400, 495, 640, 380);
        // An area smaller than the panel shrinks it: the width becomes 500 and x the area's left
        // edge, while the height stays 380.
        QTest::newRow("a 500-px-wide area") << QRectF(100, 0, 500, 875) << QPointF(720, 100) << QRectF(100, 4, 500, 380);
        QTest::newRow("a 300-px-high area") << QRectF(0, 0, 1440, 300) << QPointF(720, 100) << QRectF(400, 0, 640, 300);
        QTest::newRow("no visible area") << QRectF(0, 0, 1440, 0) << QPointF(720, 100) << QRectF();
    }
    void geometry()
    {
        QFETCH(QRectF, visible);
        QFETCH(QPointF, centre);
        QFETCH(QRectF, expected);
        const QRectF capsule(centre.x() - 100, centre.y() - 28, 200, 56);
        const auto rect = HUDVoiceSurfaceWave::panelRect(fromBottomLeft(capsule), QRectF(0, 0, 1440, 900), fromBottomLeft(visible));
        // Whether there is a rectangle is compared first, so an unexpected nullopt fails here and
        // is not dereferenced below.
        QCOMPARE(rect.has_value(), !expected.isEmpty());
        if (rect)
            QCOMPARE(*rect, fromBottomLeft(expected));
    }

    void uniforms()
    {
        VoiceGlowMotion motion;
        motion.strength = 1.25f;
        motion.duration = 0.5f;
        motion.refraction = 0.11f;
        motion.dispersion = 0.08f;
        const QRectF panel(400, 516, 640, 380); // y down; the capsule's centre is 96 above its bottom
        const VoiceSurfaceUniforms u =
            HUDVoiceSurfaceWave::uniforms(panel, QPointF(720, 800), motion, {QStringLiteral("#FF0000")});
        QCOMPARE(u.size, (VoiceFloat2{640, 380}));
        // The capsule's centre in the panel's own coordinates: 720 − 400 = 320 and 800 − 516 =
        // 284.
        QCOMPARE(u.origin, (VoiceFloat2{320, 284}));
        QCOMPARE(u.region, (VoiceFloat4{0, 0, 640, 380}));
        QCOMPARE(u.band, 44.0f);
        // Refraction counts relative to 0.055, so 0.11 doubles the strength: 1.25 × 12 × 2 = 30.
        QCOMPARE(u.amplitude, 1.25f * 12 * 0.11f / 0.055f);
        QCOMPARE(u.dispersion, 0.08f);
        QCOMPARE(u.dark, 1.0f);
        QCOMPARE(u.tint, 0.5f);
        // 190 is half the panel's height of 380. The speed below builds on it: 190 × 1.8 / 0.5 =
        // 684, which carries the ring 1.8 times that distance within the duration.
        QCOMPARE(u.fadeDistance, 190.0f);
        QCOMPARE(u.propagationSpeed, 190.0f * 1.8f / 0.5f);
        QCOMPARE(u.overlay, 1.0f);
        QCOMPARE(u.duration, 0.5f);
        QCOMPARE(u.capsule, (VoiceFloat4{0, 0, 0, 0}));
        QCOMPARE(u.controlsOpacity + u.includesOverlay + u.backdropFromWeight + u.age, 0.0f);
        // A panel less than 2 points across travels at 1.8 points per second of duration.
        QCOMPARE(HUDVoiceSurfaceWave::uniforms(QRectF(0, 0, 1, 1), QPointF(), motion, {}).propagationSpeed, 1.8f / 0.5f);
    }

    void paletteColours_data()
    {
        QTest::addColumn<QStringList>("palette");
        QTest::addColumn<QList<quint32>>("colours");
        // There are four colour slots; a shorter palette fills the rest with its last colour.
        QTest::newRow("two colours: the second repeats")
            << QStringList{QStringLiteral("#112233"), QStringLiteral("#445566")}
            << QList<quint32>{0x112233, 0x445566, 0x445566, 0x445566};
        QTest::newRow("empty: white") << QStringList() << QList<quint32>{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
        // An unreadable entry turns white in its own slot, and the colours after it keep their
        // places.
        QTest::newRow("four, one unreadable")
            << QStringList{QStringLiteral("#000000"), QStringLiteral("#XYZXYZ"), QStringLiteral("#0000FF"), QStringLiteral("#00FF00")}
            << QList<quint32>{0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00};
    }
    void paletteColours()
    {
        QFETCH(QStringList, palette);
        QFETCH(QList<quint32>, colours);
        const VoiceSurfaceUniforms u = HUDVoiceSurfaceWave::uniforms(QRectF(0, 0, 640, 380), QPointF(320, 190), VoiceGlowMotion(), palette);
        const std::array<VoiceFloat4, 4> got{u.color0, u.color1, u.color2, u.color3};
        for (int i = 0; i < 4; ++i) {
            const quint32 c = colours.at(i);
            // Each byte is scaled to 0–1, with alpha at 1: 0x112233 has red 0x11 = 17, so 17 / 255
            // ≈ 0.067.
            const VoiceFloat4 want{float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f, 1};
            QCOMPARE(got.at(std::size_t(i)), want);
        }
    }

    void whenItShows_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("waveSwitch");
        QTest::addColumn<bool>("reduced");
        QTest::addColumn<bool>("screen");
        QTest::addColumn<bool>("shows");
        QTest::newRow("wave, switch on") << QStringLiteral("wave") << true << false << true << true;
        QTest::newRow("flow") << QStringLiteral("flow") << true << false << true << false;
        QTest::newRow("wave, switch off") << QStringLiteral("wave") << false << false << true << false;
        QTest::newRow("reduce motion") << QStringLiteral("wave") << true << true << true << false;
        QTest::newRow("no X11 screen") << QStringLiteral("wave") << true << false << false << false;
    }
    void whenItShows()
    {
        QFETCH(QString, style);
        QFETCH(bool, waveSwitch);
        QFETCH(bool, reduced);
        QFETCH(bool, screen);
        QFETCH(bool, shows);
        Fixture f(style, waveSwitch);
        f.reduceMotion.setReduced(reduced);
        // Without a screen to capture the start is refused outright. That differs from a capture
        // that fails later, where the wave still draws over a transparent backdrop.
        f.capture.available = screen;
        f.start();
        // 200 ms lies beyond both the picture and the fallback, so a count of 0 means refused and
        // not merely late.
        f.time.advance(200ms);
        QCOMPARE(f.built(), shows ? 1 : 0);
        QCOMPARE(f.capture.requests.size(), shows ? 1 : 0); // a refused start never looks at the screen
        QCOMPARE(bool(f.wave->panel()), shows);
    }

    void noCachedConfigurationNoWave()
    {
        Fixture f;
        auto empty = Preferences::inMemory();
        // The new store is installed before the assignment below destroys the old one, so the
        // standard preferences do not point at a deleted object. Moving the pointer leaves the
        // store's address unchanged.
        Preferences::setStandard(empty.get());
        f.preferences = std::move(empty);
        RemoteConfig::resetCacheForTesting();
        f.start();
        f.time.advance(200ms);
        // The refusal comes before the pipeline is even asked.
        QCOMPARE(f.drawing->prepares, 0);
        QVERIFY(f.capture.requests.isEmpty());
    }

    void entriesMapTheCapsuleToTheWave()
    {
        Fixture f(QStringLiteral("flow"));
        RemoteConfig config = *RemoteConfig::cached();
        // The general style stays "flow", which shows no wave; the entry for the desktop capsule
        // overrides it.
        config.spaceHoldGlow->motion.entries = {{QStringLiteral("desktopCapsule"), QStringLiteral("wave")}};
        RemoteConfig::storeCached(config);
        f.start();
        f.time.advance(200ms);
        QCOMPARE(f.built(), 1);
    }

    void noGpuNoWave()
    {
        Fixture f;
        f.drawing->gpu = false;
        f.start();
        f.time.advance(200ms);
        QCOMPARE(f.built(), 0);
        // With no resources the start ends there: no capture is asked for and no fallback timer is
        // left behind.
        QVERIFY(f.capture.requests.isEmpty());
        QVERIFY(f.idle());
    }

    // The capture is asked for the panel at 1.5 ×, once when the machine saves power, with the
    // capsule left out; the panel lies directly below the capsule.
    void captureAt30msIsUsed_data()
    {
        QTest::addColumn<bool>("saving");
        QTest::addColumn<QSize>("size");
        // The size is the panel's times the scale: 640 × 1.5 = 960 and 380 × 1.5 = 570.
        QTest::newRow("1.5 ×") << false << QSize(960, 570);
        QTest::newRow("power-constrained: 1 ×") << true << QSize(640, 380);
    }
    void captureAt30msIsUsed()
    {
        QFETCH(bool, saving);
        QFETCH(QSize, size);
        Fixture f;
        f.power.setConstrained(saving);
        f.start();
        // Runs what is due now while the picture, due at 30 ms, is still outstanding, so the
        // request and the pending fallback can be examined.
        f.time.advance(0ms);
        QCOMPARE(f.capture.requests.size(), 1);
        const ScreenCapture::Request request = f.capture.requests.constFirst();
        QCOMPARE(request.rect, QRect(400, 516, 640, 380)); // bottom edge 96 below the centre at y 800
        // The capsule's rectangle is left out of the picture; otherwise the wave would bend an
        // image of the capsule itself.
        QCOMPARE(request.cutOuts, QList<QRect>{QRect(620, 772, 200, 56)});
        QCOMPARE(request.size, size);
        QVERIFY(f.wave->fallbackPending());

        f.time.advance(30ms);
        QCOMPARE(f.built(), 1);
        // The arriving picture cancels the fallback; left running, it would build a second canvas
        // at 100 ms. The 300 ms advance at the end of this case checks that too.
        QVERIFY(!f.wave->fallbackPending());
        QCOMPARE(f.drawing->canvases.front().backdrop.size(), size);
        QCOMPARE(f.wave->startedGeneration(), f.wave->generation());
        FloatingHUDPanel *panel = f.wave->panel();
        QVERIFY(panel && panel->isVisible());
        QCOMPARE(panel->geometry(), QRect(400, 516, 640, 380));
        // The panel covers a wide area around the capsule, so clicks have to pass through to the
        // windows beneath.
        QVERIFY(panel->flags().testFlag(Qt::WindowTransparentForInput));
        QCOMPARE(f.system.orderedBelow.size(), 1);
        QCOMPARE(f.system.orderedBelow.constFirst().first, panel);
        QCOMPARE(f.system.orderedBelow.constFirst().second, f.capsule.get());
        QCOMPARE(f.drawing->canvases.front().uniforms.origin, (VoiceFloat2{320, 284}));
        // The capsule's rectangle in panel coordinates: 620 − 400 = 220 and 772 − 516 = 256. The
        // mask cuts this hole out of the window's shape.
        QCOMPARE(panel->mask(), QRegion(0, 0, 640, 380).subtracted(QRegion(220, 256, 200, 56)));

        f.time.advance(300ms);
        QCOMPARE(f.built(), 1);
    }

    void captureAt300msComesTooLate()
    {
        Fixture f;
        f.capture.delay = 300ms;
        f.start();
        // 99 ms and then 1 ms more pin the fallback to 100 ms exactly.
        f.time.advance(99ms);
        QCOMPARE(f.built(), 0);
        f.time.advance(1ms);
        QCOMPARE(f.built(), 1);
        // A single transparent pixel serves as the backdrop when there is no picture.
        QCOMPARE(f.drawing->canvases.front().backdrop.size(), QSize(1, 1));
        QCOMPARE(qAlpha(f.drawing->canvases.front().backdrop.pixel(0, 0)), 0);
        f.time.advance(300ms);
        QCOMPARE(f.built(), 1); // the late picture is ignored
        QVERIFY(f.wave->panel());
    }

    // A failed picture: the fallback draws over a transparent backdrop.
    void aFailedCaptureFallsBack()
    {
        Fixture f;
        f.capture.picture = std::nullopt;
        f.start();
        // At 30 ms the failure is known, and the canvas is built at once without waiting for the
        // 100 ms timer; the later advance shows that the timer does not build another.
        f.time.advance(30ms);
        QCOMPARE(f.built(), 1);
        QCOMPARE(f.drawing->canvases.front().backdrop.size(), QSize(1, 1));
        f.time.advance(100ms);
        QCOMPARE(f.built(), 1);
    }

    // Without a compositing manager the panel shows the picture (the capsule's rectangle cut out
    // of its shape as always); with no picture there is nothing it could show.
    void withoutCompositing()
    {
        Fixture f;
        f.system.compositingOn = false;
        f.capture.delay = 300ms;
        f.start();
        // Without compositing a transparent backdrop cannot show, so the fallback at 100 ms draws
        // nothing. The picture arriving at 300 ms is too late to bring the wave back.
        f.time.advance(400ms);
        QCOMPARE(f.built(), 0);
        QVERIFY(!f.wave->panel());

        // The same wave is started again, this time with a picture in time: the attempt given up
        // above must not block it.
        f.capture.delay = 30ms;
        f.start();
        f.time.advance(30ms);
        QCOMPARE(f.built(), 1);
        FloatingHUDPanel *panel = f.wave->panel();
        QVERIFY(panel);
        QCOMPARE(panel->mask(), QRegion(0, 0, 640, 380).subtracted(QRegion(220, 256, 200, 56)));
    }

    void startTwiceWithin100ms()
    {
        Fixture f;
        f.capture.delay = 300ms;
        f.start();
        f.time.advance(50ms);
        const QUuid first = f.wave->generation();
        // Each start takes a new generation, by which late answers to the earlier one can be told
        // apart. This one begins at 50 ms, so its own fallback is due at 150 ms, not 100.
        f.start();
        QVERIFY(f.wave->generation() != first);
        f.time.advance(99ms); // the first fallback would have run at 100 ms
        QCOMPARE(f.built(), 0);
        f.time.advance(1ms);
        QCOMPARE(f.built(), 1);
        // Both pictures arrive in this stretch, at 300 and 350 ms, and neither may build a second
        // canvas.
        f.time.advance(500ms);
        QCOMPARE(f.built(), 1);
        QCOMPARE(f.capture.requests.size(), 2);
    }

    // The first start's resources arrive after the second start: only the second one captures.
    void startTwiceWhileWaitingForResources()
    {
        Fixture f;
        f.drawing->answerAtOnce = false;
        f.start();
        f.start();
        // Answers both waiting callbacks, the outdated first one included, which has to return
        // without asking for a picture.
        f.drawing->answer();
        QCOMPARE(f.capture.requests.size(), 1);
        f.time.advance(200ms);
        QCOMPARE(f.built(), 1);
    }

    void stopWhileWaitingForResources()
    {
        Fixture f;
        f.drawing->answerAtOnce = false;
        f.start();
        f.wave->stop();
        // The answer reaches a start that has already been stopped; the callback cannot be
        // withdrawn, so the wave has to ignore it.
        f.drawing->answer();
        f.time.advance(500ms);
        QVERIFY(f.capture.requests.isEmpty());
        QCOMPARE(f.built(), 0);
        QVERIFY(f.idle());
    }

    void stopWhileCapturing()
    {
        Fixture f;
        f.start();
        // 10 ms falls between the request and the picture, so both the capture and the fallback
        // timer are open when stop() comes.
        f.time.advance(10ms);
        QVERIFY(f.wave->capturing() && f.wave->fallbackPending());
        f.wave->stop();
        QVERIFY(f.idle());
        f.time.advance(500ms);
        QCOMPARE(f.built(), 0);
        QVERIFY(f.idle());
    }

    void stopWhileShownAndTwice()
    {
        Fixture f;
        f.start();
        f.time.advance(30ms);
        QPointer<FloatingHUDPanel> panel = f.wave->panel();
        QVERIFY(panel && panel->isVisible());
        // The count covers all the connections a shown wave keeps; adding or dropping one changes
        // this number, and idle() demands that it return to 0.
        QCOMPARE(f.wave->observerCount(), 6);
        f.wave->stop();
        QCOMPARE(f.drawing->stops, 1);
        QVERIFY(!f.drawing->canvases.front().item); // the canvas ended
        // Hiding must be immediate while deletion may be deferred, so a panel that still exists
        // but is hidden passes.
        QVERIFY(!panel || !panel->isVisible());
        QVERIFY(f.idle());
        QVERIFY(!f.wave->startedGeneration());
        f.wave->stop();
        // The second stop() finds no canvas, so the pipeline is not asked again.
        QCOMPARE(f.drawing->stops, 1);
        f.time.advance(500ms);
        QCOMPARE(f.built(), 1);
        QVERIFY(f.idle());
    }

    // The canvas ends by itself when its wave is over: the panel goes and the wave is idle.
    void theCanvasFinishing()
    {
        Fixture f;
        f.start();
        f.time.advance(30ms);
        QPointer<FloatingHUDPanel> panel = f.wave->panel();
        // Ends the canvas without going through stopCanvas(), as when the wave has run its course.
        // The callback runs inside this call, so the panel must be hidden when it returns.
        DrawingDouble::end(f.drawing->canvases.front());
        QVERIFY(!panel || !panel->isVisible());
        QVERIFY(f.idle());
    }

    void anchorMovedAfterPresentation()
    {
        Fixture f;
        f.start();
        f.time.advance(30ms);
        QPointer<FloatingHUDPanel> panel = f.wave->panel();
        QVERIFY(panel);
        f.capsule->setPosition(600, 700);
        // The window system reports the move; the wave stops on the turn after it.
        QVERIFY(QTest::qWaitFor([&] { return f.capsule->position() == QPoint(600, 700); }, 10'000));
        // The panel is still there: the move only schedules the stop, and that runs on the fake
        // clock, which the 0 ms advance below turns over.
        QVERIFY(f.wave->panel());
        f.time.advance(0ms);
        QVERIFY(!panel || !panel->isVisible());
        QVERIFY(f.idle());
    }

    void anchorClosedAfterPresentation()
    {
        Fixture f;
        f.start();
        f.time.advance(30ms);
        f.capsule->hide();
        f.time.advance(0ms);
        QVERIFY(f.idle());
    }

    // A capsule that moved, or hid, before the picture arrived refuses the presentation.
    void anchorChangedBeforePresentation_data()
    {
        QTest::addColumn<bool>("hide");
        QTest::newRow("moved") << false;
        QTest::newRow("hidden") << true;
    }
    void anchorChangedBeforePresentation()
    {
        QFETCH(bool, hide);
        Fixture f;
        f.start();
        f.time.advance(10ms);
        if (hide) {
            f.capsule->hide();
        } else {
            f.capsule->setPosition(600, 700);
            QVERIFY(QTest::qWaitFor([&] { return f.capsule->position() == QPoint(600, 700); }, 10'000));
        }
        // Passes the picture at 30 ms and the fallback at 100 ms, so both ways of presenting have
        // to notice the change. The requested rectangle and its hole belong to the capsule's old
        // place.
        f.time.advance(300ms);
        QCOMPARE(f.built(), 0);
        QVERIFY(!f.wave->panel());
    }

    void anchorGoneBeforeResources()
    {
        Fixture f;
        f.drawing->answerAtOnce = false;
        f.start();
        // Here the capsule dies before the wave, the reverse of the Fixture's own order, so the
        // late answer has to find out that its capsule no longer exists.
        f.capsule.reset();
        f.drawing->answer();
        f.time.advance(200ms);
        QVERIFY(f.capture.requests.isEmpty());
        QCOMPARE(f.built(), 0);
    }
};

VELOR_TEST(SurfaceWavePanelTest)
#include "SurfaceWavePanelTest.moc"
