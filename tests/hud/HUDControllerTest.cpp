// The HUD controller on fake time with panels on the test's display: capsule reuse by width class,
// revival while collapsing, dismissal timelines, the thinking-bar protocol, the microphone hand-over,
// the waveform feed and placement on the screen under the pointer.

#include "app/AppAppearance.h"
#include "app/L10n.h"
#include "hud/CapsulePainting.h"
#include "hud/FloatingHUDPanel.h"
#include "hud/CapsuleMetrics.h"
#include "hud/HUDController.h"
#include "hud/HUDSurfaceWave.h"

#include "fakes/FakeFloatingPanelSystem.h"
#include "fakes/FakeTime.h"
#include "support/QuickItems.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QtTest>

#include <cmath>

using namespace std::chrono_literals;
using Mode = ShortcutHUDView::Mode;

namespace {

// Stands in for the surface wave and writes its calls into the caller's list, so a test can
// compare the exact sequence, for example a single "start dictate" once the microphone runs in
// dictate mode. It keeps a reference, not a copy, so the list must outlive the controller that
// owns the wave; Fixture declares `wave` before `owned` for that reason.
struct RecordingWave final : HUDSurfaceWave {
    explicit RecordingWave(QStringList &log) : log(log) {}
    void prepare() override { log << QStringLiteral("prepare"); }
    void start(FloatingHUDPanel &, const QString &modeKey) override { log << QStringLiteral("start ") + modeKey; }
    void stop() override { log << QStringLiteral("stop"); }
    QStringList &log;
};

// `top` (any opacity) drawn over the opaque `bottom`.
QColor over(const QColor &top, const QColor &bottom)
{
    // Blends channel by channel as top · a + bottom · (1 − a): white at alpha 0.5 over black gives
    // 0.5 in each channel. The bottom's own alpha is not read, so a translucent bottom would give
    // a wrong colour.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)), float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// Relative luminance of an sRGB colour (WCAG).
double luminance(const QColor &color)
{
    // Channels are stored with the sRGB curve and have to be made linear before they are weighted.
    // The three weights add up to 1, so white gives 1 and black gives 0.
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

// Searches depth first through childItems(), the visual tree, and returns the first match in child
// order, or null when there is none. `root` itself must not be null, since its children are read
// as soon as the cast fails.
ShimmerTextItem *shimmerIn(QQuickItem *root)
{
    if (auto *found = qobject_cast<ShimmerTextItem *>(root))
        return found;
    for (QQuickItem *child : root->childItems()) {
        if (ShimmerTextItem *found = shimmerIn(child))
            return found;
    }
    return nullptr;
}

// Two scenes from here differ in nothing but the status width, so when a second one brings a new
// panel, the width alone is the cause.
HUDScene statusScene(double maxWidth)
{
    HUDScene scene;
    scene.subtitle = QStringLiteral("status");
    scene.statusFit = {maxWidth, 1};
    return scene;
}

// A fixture per test: fake time, a fake window system and a controller whose wave is recorded.
struct Fixture {
    // Members are built from top to bottom and destroyed in reverse. Fake time and the fake window
    // system are therefore in place before the controller is made and are still there when it
    // goes, and `wave` exists before RecordingWave takes a reference to it. Moving `owned` up
    // would break both.
    FakeTimeScope time;
    FakeFloatingPanelSystem system;
    QStringList wave;
    std::unique_ptr<HUDController> owned = std::make_unique<HUDController>(std::make_unique<RecordingWave>(wave));
    HUDController &hud = *owned;
    TestHelpers::LogCapture logs;

    // The controller is destroyed by hand while the fakes and the recorded list are still alive.
    // Settling has to come second: panels that the controller closes on its way out are released
    // through the event loop, and without a turn of it here they would live on into the next test.
    ~Fixture()
    {
        owned.reset();
        settle(); // panels closed on the way are released later
    }

    [[nodiscard]] QStringList hudLines() const
    {
        QStringList lines;
        for (const QString &line : logs.messages()) {
            // The prefix matched has 13 characters but 9 are cut, so "hud " stays: "FN-TRACE hud
            // dismiss hadPanel=1" becomes "hud dismiss hadPanel=1". Tests that read entry 0 clear
            // the log first or look at the first line of a fresh fixture.
            if (line.startsWith(QStringLiteral("FN-TRACE hud ")))
                lines << line.mid(9);
        }
        return lines;
    }
    // Having the callbacks is what makes the controller treat the request as a recording with
    // buttons; an empty Listening gets no waveform. The mode stays at its default, which is
    // dictate, and the microphone counts as not ready. `cancels` may be null; otherwise the
    // counter it points to must still exist whenever the cancel action runs.
    HUDControlling::Listening recording(int *cancels = nullptr)
    {
        HUDControlling::Listening request;
        request.onCancel = [cancels] {
            if (cancels)
                ++*cancels;
        };
        request.onConfirm = [] {};
        return request;
    }
    // Lets panels closed with deleteLater go.
    static void settle()
    {
        QTest::qWait(1); // a loop of its own: deleteLater takes effect only inside one
        // A null receiver means the pending deletions of every object in this thread, not those of
        // one panel.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace

// Qt Test runs each private slot as a test of its own and feeds it the rows of the slot with the
// same name plus `_data`. Every test builds a new Fixture, so no panel, token or log line carries
// over. Delays pass only through `time.advance`, which is why a deadline can be checked one
// millisecond before it and exactly on it.
class HUDControllerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The graphics API has to be chosen before the first Quick window starts its scene graph, so
    // it is set once ahead of the tests. The software renderer needs no GPU.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void reuseByWidthClass_data()
    {
        QTest::addColumn<double>("next");
        QTest::addColumn<bool>("reused");
        QTest::newRow("240 → 250: both width class 330") << 250.0 << true;
        QTest::newRow("240 → 300: 330 → 372") << 300.0 << false;
    }
    void reuseByWidthClass()
    {
        QFETCH(double, next);
        QFETCH(bool, reused);
        Fixture f;
        // Held in a QPointer because the next scene may close and delete this panel; a plain
        // pointer would then dangle in the checks below.
        QPointer<FloatingHUDPanel> first = f.hud.presentCapsule(statusScene(240), false);
        QVERIFY(first && first->isVisible());
        FloatingHUDPanel *second = f.hud.presentCapsule(statusScene(next), false);
        // If the first panel has already been deleted, data() is null and so differs from
        // `second`, which is the right answer for the row without reuse.
        QCOMPARE(second == first.data(), reused);
        QCOMPARE(f.hud.mainPanel(), second);
        QVERIFY(second->isVisible());
        if (!reused) {
            QVERIFY(!first || !first->isVisible()); // closed at once
            // The panel is 68 wider than its width class: 372 + 68 = 440 here, and 330 + 68 = 398
            // for the narrower class.
            QCOMPARE(second->width(), 372 + 68);
        }
        QCOMPARE(f.hudLines().filter(QStringLiteral("hud capsule reuse")).size(), reused ? 1 : 0);
    }

    // Presenting a scene during the collapse has to take back the closing panel, end the
    // collapsing state and cancel the pending close. The second scene is 250 wide, the same width
    // class as 240, so the old capsule is fit for reuse.
    void aSceneWhileCollapsingRevivesTheCapsule()
    {
        Fixture f;
        QPointer<FloatingHUDPanel> capsule = f.hud.presentCapsule(statusScene(240), false);
        f.hud.dismiss();
        // The collapse starts on a later turn of the loop, not inside dismiss(); advancing by 0 ms
        // runs what is already due.
        f.time.advance(0ms);
        QVERIFY(f.hud.hudState().collapsing());
        QCOMPARE(f.hud.closingCapsule(), capsule.data());
        f.time.advance(100ms); // inside the 0.2 s collapse
        QCOMPARE(f.hud.presentCapsule(statusScene(250), false), capsule.data());
        QVERIFY(!f.hud.hudState().collapsing());
        QVERIFY(!f.hud.closingCapsule());
        // Goes far beyond the 200 ms of the collapse, so a close left over from the dismissal
        // would have fired by now and hidden the revived capsule.
        f.time.advance(1000ms);
        QVERIFY(capsule && capsule->isVisible());
        QCOMPARE(f.hud.mainPanel(), capsule.data());
    }

    // The timeline counts from dismiss(): the bar is given 0.2 s to fill, the collapse begins at
    // 260 ms and lasts 200 ms, and the window closes at 460 ms. Both later moments are checked one
    // millisecond early and then on time.
    void dismissWhileProcessingFillsTheBarThenCollapses()
    {
        Fixture f;
        f.hud.showProcessing(Mode::dictate, std::nullopt, ThinkingProgressTiming(), [] {});
        QPointer<FloatingHUDPanel> capsule = f.hud.mainPanel();
        // Drops the lines from showing the capsule, so that entry 0 below is the first thing
        // dismiss() logs.
        f.logs.clear();
        f.hud.dismiss();
        QCOMPARE(f.hudLines().value(0), QStringLiteral("hud dismiss hadPanel=1 processing=1"));
        QCOMPARE(f.hud.hudState().progressCompletionDuration(), std::optional<double>(0.2));
        // The controller lets go of its panel at once although the window stays up for another 460
        // ms. From here on the capsule can be followed only through the QPointer taken earlier.
        QVERIFY(!f.hud.panel());
        f.time.advance(259ms);
        QVERIFY(!f.hud.hudState().collapsing());
        f.time.advance(1ms);
        QVERIFY(f.hud.hudState().collapsing());
        f.time.advance(199ms);
        QVERIFY(capsule && capsule->isVisible());
        f.time.advance(1ms);
        QVERIFY(!capsule || !capsule->isVisible());
        QCOMPARE(f.hudLines().constLast(), QStringLiteral("hud capsule closed current=none"));
    }

    // A scheduled dismissal is tied to the panel that was up when it was scheduled. The 300 wide
    // scene is in another width class and gets a new panel, so when the first schedule falls due
    // at 1 s it has to find that its panel is gone and leave the newer one up.
    void scheduledDismissLeavesANewerPanelAlone()
    {
        Fixture f;
        f.hud.presentCapsule(statusScene(240), false);
        f.hud.scheduleDismiss(1.0);
        FloatingHUDPanel *newer = f.hud.presentCapsule(statusScene(300), false); // a new panel
        f.time.advance(1500ms);
        QCOMPARE(f.hud.mainPanel(), newer);

        f.hud.scheduleDismiss(1.0); // the same panel still up: it goes
        f.time.advance(1000ms);
        QVERIFY(!f.hud.panel());
    }

    // Two rounds in a row, with the second token replacing the first. Completing with the old
    // token runs its action straight away, so that the caller is not left waiting, but leaves the
    // current round processing and its bar without a completion. A completion with no token
    // behaves the same way.
    void staleTokenCompletesAtOnce()
    {
        Fixture f;
        const QUuid old = f.hud.showProcessing(Mode::dictate, std::nullopt, ThinkingProgressTiming(), [] {});
        const QUuid current = f.hud.showProcessing(Mode::ask, std::nullopt, ThinkingProgressTiming(), [] {});
        int ran = 0;
        f.hud.completeProgress(old, [&ran] { ++ran; });
        QCOMPARE(ran, 1);
        QVERIFY(f.hud.currentIsProcessing());
        QCOMPARE(f.hud.progressTimingToken(), std::optional<QUuid>(current));
        QCOMPARE(f.hud.hudState().progressCompletionDuration(), std::nullopt);
        f.hud.completeProgress(std::nullopt, [&ran] { ++ran; });
        QCOMPARE(ran, 2);
    }

    // The end of the fill normally comes from the view. When it does not, a fallback 300 ms after
    // completeProgress() runs the action, even though the fill itself is asked to take 0.1 s.
    void completionWithoutAFillReportRunsOnceAfter300ms()
    {
        Fixture f;
        const QUuid token = f.hud.showProcessing(Mode::dictate, std::nullopt, ThinkingProgressTiming(), [] {});
        int ran = 0;
        f.hud.completeProgress(token, [&ran] { ++ran; });
        QCOMPARE(f.hud.hudState().progressCompletionDuration(), std::optional<double>(0.1));
        // The view never reports the end of its fill.
        const auto fire = f.hud.hudState().onProgressFilled();
        // The handler is copied out before the state's own is cleared. Clearing it cuts the view
        // off, so the fallback is the one thing left that can complete the round; the copy is used
        // further down to play a report that comes too late.
        QVERIFY(fire);
        f.hud.hudState().setOnProgressFilled({});
        f.logs.clear();
        f.time.advance(299ms);
        QCOMPARE(ran, 0);
        f.time.advance(1ms);
        QCOMPARE(ran, 1);
        // The round is already over when this dismissal is logged, hence processing=0, where a
        // dismissal in the middle of processing logs processing=1.
        QCOMPARE(f.hudLines().value(0), QStringLiteral("hud dismiss hadPanel=1 processing=0"));
        fire(); // a late report changes nothing
        f.time.advance(1000ms);
        QCOMPARE(ran, 1);
        QVERIFY(!f.hud.panel());
    }

    // The view's report runs the action and releases the panel within the same call. The second
    // that follows covers the 300 ms fallback, which must not run the action again.
    void theFillReportCompletesFirst()
    {
        Fixture f;
        const QUuid token = f.hud.showProcessing(Mode::dictate, std::nullopt, ThinkingProgressTiming(), [] {});
        int ran = 0;
        f.hud.completeProgress(token, [&ran] { ++ran; });
        f.hud.hudState().progressFilled();
        QCOMPARE(ran, 1);
        QVERIFY(!f.hud.panel());
        f.time.advance(1000ms);
        QCOMPARE(ran, 1);
    }

    // The token decides whether a new curve is taken: a foreign token is ignored, the round's own
    // is accepted, and after dismiss() even that one no longer counts. The state keeps the last
    // accepted curve, so the final comparison still finds `longer`.
    void progressTimingOnlyForTheCurrentRound()
    {
        Fixture f;
        const ThinkingProgressTiming longer(ThinkingProgressTiming::TaskKind::ask, 36000, ThinkingProgressTiming::AskEffort::high);
        const QUuid token = f.hud.showProcessing(Mode::ask, std::nullopt, ThinkingProgressTiming(ThinkingProgressTiming::TaskKind::ask), [] {});
        f.hud.updateProgressTiming(longer, QUuid::createUuid()); // another round's token
        QVERIFY(f.hud.hudState().progressTiming() != longer);
        f.hud.updateProgressTiming(longer, token);
        QCOMPARE(f.hud.hudState().progressTiming(), longer);
        f.hud.dismiss();
        f.hud.updateProgressTiming(ThinkingProgressTiming(), token); // after dismiss
        QCOMPARE(f.hud.hudState().progressTiming(), longer);
    }

    // Two ways to the running wave. In the first the capsule shows warming until
    // microphoneDidStart(), which ends it and starts the wave. In the second the request says the
    // microphone is ready, so there is no warming, but the start of the wave is still pending.
    void microphoneHandOver()
    {
        Fixture f;
        f.hud.showListening(f.recording());
        QVERIFY(f.hud.hudState().isMicWarming());
        // Removes the calls made while the capsule was being shown, so the comparison below sees
        // what microphoneDidStart() causes and nothing else.
        f.wave.clear();
        f.hud.microphoneDidStart();
        QVERIFY(!f.hud.hudState().isMicWarming());
        QCOMPARE(f.wave, QStringList{QStringLiteral("start dictate")});

        auto ready = f.recording();
        ready.mode = Mode::translate;
        ready.micReady = true;
        f.hud.showListening(ready);
        QVERIFY(!f.hud.hudState().isMicWarming());
        QVERIFY(f.hud.readyWavePending());
        // The panel goes without the controller being asked to dismiss it. microphoneDidStart()
        // then has to drop the pending start instead of running a wave on a panel that no longer
        // exists.
        f.hud.capsulePanel()->closePanel(); // closed by someone else
        Fixture::settle();
        f.wave.clear();
        f.hud.microphoneDidStart();
        QVERIFY(!f.hud.readyWavePending());
        QVERIFY(f.wave.isEmpty());
    }

    // The first two columns shape the request, the last two are what the scene must show. In the
    // middle row a waveform is requested but there are no callbacks, so neither the waveform nor
    // the warming state appears.
    void listeningScenes_data()
    {
        QTest::addColumn<bool>("withButtons");
        QTest::addColumn<bool>("processing");
        QTest::addColumn<bool>("waveform");
        QTest::addColumn<bool>("warming");
        QTest::newRow("recording") << true << false << true << true;
        QTest::newRow("waveform asked without buttons") << false << false << false << false;
        QTest::newRow("thinking") << true << true << false << false;
    }
    void listeningScenes()
    {
        QFETCH(bool, withButtons);
        QFETCH(bool, processing);
        QFETCH(bool, waveform);
        QFETCH(bool, warming);
        Fixture f;
        HUDControlling::Listening request = withButtons ? f.recording() : HUDControlling::Listening{};
        request.mode = Mode::translate;
        request.isProcessing = processing;
        // A thinking capsule can be cancelled but has nothing to confirm, so it keeps the cancel
        // callback alone.
        if (processing)
            request.onConfirm = {};
        request.showsWaveform = !processing;
        f.hud.showListening(request);
        const HUDScene &scene = f.hud.hudState().scene();
        QCOMPARE(scene.showsWaveform, waveform);
        QCOMPARE(f.hud.hudState().isMicWarming(), warming);
        QCOMPARE(scene.subtitle, std::nullopt);
        // Without buttons the status line is measured from the mode's own text.
        const HUDStatusLineFit expected = withButtons ? HUDStatusLineFit{240, 1}
                                                         : HUDStatusLineFit::measure(L10n::format(QString::fromUtf8("翻译中")));
        QCOMPARE(scene.statusFit, expected);
        // A thinking capsule without a curve takes its mode's default: ask for translate.
        QCOMPARE(f.hud.hudState().progressTiming(), ThinkingProgressTiming(ThinkingProgressTiming::TaskKind::ask));
        // Escape is bound exactly in the rows whose request has a cancel callback; the thinking
        // row has one even without confirm.
        QCOMPARE(f.hud.hasEscapeBinding(), withButtons);
    }

    // runActiveCancel() peels off one layer per call: first the open list, then the recording. It
    // returns true when it used the key and false when nothing is bound.
    void escapeClosesAnOpenLanguageListFirst()
    {
        Fixture f;
        int cancels = 0;
        int closedWithoutPick = 0;
        auto request = f.recording(&cancels);
        // After the selected language come three callbacks: list opened, list closed without a
        // pick, language picked. The last is empty because nothing is picked here.
        request.languageEntry = HUDLanguageEntry{TranslationTargetLanguage::english, [] {}, [&closedWithoutPick] { ++closedWithoutPick; }, {}};
        f.hud.showListening(request);
        f.hud.toggleLanguageList();
        QVERIFY(f.hud.hudState().languageListOpen());
        QVERIFY(f.hud.runActiveCancel());
        QCOMPARE(cancels, 0);
        QCOMPARE(closedWithoutPick, 1);
        QVERIFY(f.hud.runActiveCancel());
        QCOMPARE(cancels, 1);
        f.hud.dismiss();
        QVERIFY(!f.hud.runActiveCancel()); // nothing bound: the key goes on
    }

    // The steps add up to the deadline: 1000 + 1799 = 2799 ms with the message still up, and one
    // more millisecond closes it. In the second row showListening() withdraws the pending
    // dismissal, so the recording is still there at the same moment.
    void aMessageClosesAfter2Point8SecondsUnlessARecordingFollows_data()
    {
        QTest::addColumn<bool>("recordingFollows");
        QTest::newRow("alone") << false;
        QTest::newRow("a recording 1 s later") << true;
    }
    void aMessageClosesAfter2Point8SecondsUnlessARecordingFollows()
    {
        QFETCH(bool, recordingFollows);
        Fixture f;
        f.hud.showStatus(QStringLiteral("No network"), Mode::dictate);
        QVERIFY(f.hud.dismissPending());
        f.time.advance(1000ms);
        if (recordingFollows) {
            f.hud.showListening(f.recording());
            QVERIFY(!f.hud.dismissPending());
        }
        f.time.advance(1799ms);
        QVERIFY(f.hud.panel());
        f.time.advance(1ms);
        QCOMPARE(bool(f.hud.panel()), recordingFollows);
    }

    void placedAtTheBottomCentreOfThePointersScreen()
    {
        Fixture f;
        // Each pair is a screen's full geometry and its visible area. The two differ on both
        // screens, so a panel placed by the full geometry would miss the expected position.
        f.system.screenList = {{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)},
                               {QRect(1920, 0, 1280, 1024), QRect(1920, 24, 1280, 1000)}};
        f.system.pointerAt = QPoint(2500, 500);
        // A 240 wide status gives 330 + 68 = 398. On the second screen the centre is x = 1920 +
        // 640 = 2560, so the left edge is 2560 − 199 = 2361 and the top is 1024 + 22 − 166 = 880.
        FloatingHUDPanel *panel = f.hud.presentCapsule(statusScene(240), false);
        // 398 × 166; bottom edge 22 px below the visible area's bottom (1024).
        QCOMPARE(panel->geometry(), QRect(1920 + 640 - 199, 24 + 1000 + 22 - 166, 398, 166));
        QVERIFY(f.hudLines().value(0).contains(QStringLiteral(" mouseScreen=1 ")));
        f.system.pointerAt = QPoint(-50, -50); // on no screen: the main one
        f.hud.placePanel(*panel);
        QCOMPARE(panel->geometry().topLeft(), QPoint(960 - 199, 1040 + 22 - 166));
    }

    // Follows a level from the controller to the drawn bars: updateLevel() clamps it and starts
    // the tick, the tick computes the bars and publishes them if they changed, and the capsule's
    // item draws from the published values.
    void waveformPublishesOnlyChangedBars()
    {
        Fixture f;
        f.hud.updateLevel(0.8, {}); // no panel: ignored
        QVERIFY(!f.hud.hudState().waveTimerRunning());
        f.hud.showListening(f.recording());
        QSignalSpy published(&f.hud.hudState(), &HUDState::waveBarsChanged);
        f.hud.updateLevel(0, {});
        QVERIFY(!f.hud.hudState().waveTimerRunning()); // silence never starts the tick
        f.hud.updateLevel(3.0, {0.4, 0.9});             // clamped to 1
        QCOMPARE(f.hud.hudState().latestLevel(), 1.0);
        QVERIFY(f.hud.hudState().waveTimerRunning());
        // Sixteen milliseconds bring one tick, hence exactly one publication.
        f.time.advance(16ms);
        QCOMPARE(published.size(), 1);
        QCOMPARE(f.hud.hudState().waveBars().size(), 13);
        HUDState &state = f.hud.hudState();
        state.waveTick(); // no time has passed: the same bars, nothing is published
        QCOMPARE(published.size(), 1);
        f.time.advance(40ms);
        QVERIFY(published.size() >= 2); // loud input moves the bars
        // The capsule draws each bar at its own value, at its own opacity.
        QQuickItem *drawing = QuickItems::findItem(f.hud.mainPanel()->content(), QStringLiteral("waveBars"));
        QVERIFY(drawing);
        const QVariantList heights = drawing->property("heights").toList();
        const QVariantList opacities = drawing->property("opacities").toList();
        QCOMPARE(heights.size(), CapsuleMetrics::waveBarCount);
        QCOMPARE(opacities.size(), CapsuleMetrics::waveBarCount);
        for (int i = 0; i < heights.size(); ++i) {
            QCOMPARE(heights[i].toDouble(), CapsuleMetrics::waveBarHeight(state.waveBars(), i));
            QCOMPARE(opacities[i].toDouble(), CapsuleMetrics::waveBarOpacity(i, f.hud.hudState().isMicWarming()));
        }
        // Matching values alone would also hold for a wave that lies flat, so at least one bar has
        // to stand higher than 3.
        QVERIFY(std::any_of(heights.cbegin(), heights.cend(), [](const QVariant &height) { return height.toDouble() > 3; }));
        state.resetWave();
        QVERIFY(!state.waveTimerRunning());
        QVERIFY(state.waveBars().isEmpty());
    }

    void prewarmBuildsWithoutShowingAndKeepsTheScene()
    {
        Fixture f;
        f.hud.presentCapsule(statusScene(300), false);
        // Called with a capsule on screen, so there is a scene that building the views ahead of
        // time could overwrite, and a count of shown panels that it could raise.
        f.hud.prewarm();
        f.time.advance(HUDController::kPrewarmDelay); // built a moment later, off the launch's path
        QCOMPARE(f.hud.hudState().scene().statusFit.maxWidth, 300.0);
        QCOMPARE(f.system.prepared, 1); // only the capsule on screen was ever shown
        f.hud.prewarm();                 // once per run
    }

    // The thinking capsule's text keeps 4.5:1 against its pill in either appearance, whether a
    // white or a black window is behind it; measured where the text is dimmest, between two
    // sweeps of its bright band, for the shimmer and the translation's language chip.
    void thinkingTextReadsOverAnyWindow_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("window");
        // Two modes, two appearances and two windows make eight rows. The windows are the
        // extremes: whatever shows through the translucent pill lies between white and black.
        for (const Mode mode : {Mode::ask, Mode::translate}) {
            for (const bool dark : {false, true}) {
                for (const QColor &window : {QColor(Qt::white), QColor(Qt::black)}) {
                    QTest::addRow("%s, %s appearance, %s window", mode == Mode::ask ? "shimmer" : "language chip",
                                  dark ? "dark" : "light", window == Qt::white ? "white" : "black")
                        << mode << dark << window;
                }
            }
        }
    }
    void thinkingTextReadsOverAnyWindow()
    {
        QFETCH(Mode, mode);
        QFETCH(bool, dark);
        QFETCH(QColor, window);
        AppAppearance::shared().setOverride(dark ? VelorAppearance::dark : VelorAppearance::light);
        // The override is shared by the whole process and a failing QVERIFY returns early, so a
        // guard resets it. It is declared before the fixture and therefore runs after the panels
        // are gone. The override itself is set first so that the capsule is built in the right
        // appearance.
        const auto desktop = qScopeGuard([] { AppAppearance::shared().setOverride(std::nullopt); });
        Fixture f;
        if (mode == Mode::translate) {
            HUDControlling::Listening thinking;
            thinking.mode = mode;
            thinking.isProcessing = true;
            thinking.showsWaveform = false;
            thinking.languageEntry = HUDLanguageEntry{TranslationTargetLanguage::english, [] {}, [] {}, [](TranslationTargetLanguage) {}};
            thinking.onCancel = [] {};
            f.hud.showListening(thinking);
        } else {
            f.hud.showProcessing(mode, std::nullopt, ThinkingProgressTiming(), [] {});
        }
        QQuickItem *content = f.hud.mainPanel()->content();
        QQuickItem *fill = QuickItems::findItem(content, QStringLiteral("capsuleFill"));
        QVERIFY(fill);
        ShimmerTextItem *text = shimmerIn(content);
        QVERIFY(text && !text->text().isEmpty() && text->width() > 0);

        // The pill over the window, then the text's own drawing over the pill.
        const QColor pill = over(fill->property("color").value<QColor>(), window);
        QImage layer(text->size().toSize(), QImage::Format_ARGB32_Premultiplied);
        // The layer starts out transparent, so the alpha of the text's dimmed pixels is kept and
        // can be blended over the pill afterwards.
        layer.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixels are read from the image.
            QPainter painter(&layer);
            text->setPhase(0); // the band outside the text
            text->paint(&painter);
        }
        // The brightest pixel stands for the solid part of the letters, since their smoothed edges
        // mix with the pill and are darker. The ratio assumes text lighter than its pill: a pill
        // of luminance 0.05 needs text of at least 0.40, as 0.45 / 0.10 = 4.5. If nothing were
        // drawn, the ratio would be 1 and the row would fail.
        double brightest = 0;
        for (int y = 0; y < layer.height(); ++y) {
            for (int x = 0; x < layer.width(); ++x)
                brightest = std::max(brightest, luminance(over(layer.pixelColor(x, y), pill)));
        }
        const double ratio = (brightest + 0.05) / (luminance(pill) + 0.05);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("contrast %1:1").arg(ratio, 0, 'f', 2)));
    }
};

// The class has Q_OBJECT inside a .cpp file, so its moc output has to be included after the class
// in this same file.
VELOR_TEST(HUDControllerTest)
#include "HUDControllerTest.moc"
