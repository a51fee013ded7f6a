// The capsule on a real X server (Xvfb + openbox), once with a compositing manager (xcompmgr) and
// once without: a GTK window keeps the focus and the typing while the capsule shows, the panel
// carries its floating hints, Escape through the shortcut layer cancels once, and every capsule
// state is saved as a screenshot under build-test/screenshots/hud/. Qt runs on one display per
// process, so the checks run in a child process on the private display.

#include "hud/FloatingHUDPanel.h"
#include "hud/CapsuleGlow.h"
#include "hud/CapsuleRules.h"
#include "hud/HUDController.h"
#include "shortcuts/GlobalShortcutManager.h"

#include "fakes/FakeSessionEvents.h"
#include "support/Backdrop.h"
#include "support/L10nScope.h"
#include "support/X11Child.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "platform/keyboard/linux/X11GlobalKeyboard.h"
#include "platform/preferences/Preferences.h"
#include "platform/windows/FloatingPanelSystem.h"
#include "remoteconfig/RemoteConfig.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QRasterWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <memory>

using Mode = ShortcutHUDView::Mode;

namespace {

const QString kShots = QStringLiteral(VELOR_BINARY_DIR "/screenshots/hud");
const QString kHost = QStringLiteral(VELOR_SOURCE_DIR "/tests/integration/gtk_text_host.py");
const char *const kChildFlag = "VELOR_HUD_X11_CHILD";

QString run(const QString &program, const QStringList &arguments)
{
    return TestHelpers::toolOutput(program, arguments, 10'000);
}

QString activeWindow()
{
    const QString line = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    return line.section(QLatin1Char('#'), 1).trimmed();
}


} // namespace

// Starts the X servers and runs the child once per configuration.
class CapsuleOnX11Test : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onX11_data()
    {
        QTest::addColumn<bool>("compositing");
        QTest::newRow("with xcompmgr") << true;
        QTest::newRow("without a compositing manager") << false;
    }
    void onX11()
    {
        QFETCH(bool, compositing);
        X11Child child(QStringLiteral("CapsuleOnX11Child"), kChildFlag, compositing ? X11Child::Compositing::on : X11Child::Compositing::off);
        if (!child.skipReason().isEmpty())
            QSKIP(qPrintable(child.skipReason()));
        // The GTK host has no accessibility bus here, and needs none.
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        // The whole run is kept beside the screenshots.
        const QString log = kShots + (compositing ? QStringLiteral("/run-composited.log") : QStringLiteral("/run-shaped.log"));
        QVERIFY2(child.run(compositing ? QStringLiteral("composited") : QStringLiteral("shaped"), log, extra), child.report().constData());
        QVERIFY2(child.passed("screenshotsOfEveryState(notice)"), child.report().constData());
    }
};

// The checks themselves; skips unless started by CapsuleOnX11Test.
class CapsuleOnX11Child : public QObject {
    Q_OBJECT

    QString m_style;
    std::unique_ptr<Preferences> m_preferences = Preferences::inMemory();
    std::unique_ptr<HUDController> m_hud;

    HUDControlling::Listening recording(int *cancels)
    {
        HUDControlling::Listening request;
        request.onCancel = [cancels] { ++*cancels; };
        request.onConfirm = [] {};
        return request;
    }
    // Waits until the capsule has grown in and is drawn.
    // A configuration whose glow covers the desktop capsule (the built-in palette) and an
    // account with "voiceFlowGlow" on.
    static void turnTheGlowOn()
    {
        RemoteConfig config;
        RemoteSpaceHoldGlowConfig glow;
        glow.effects.desktopCapsule = true;
        config.spaceHoldGlow = glow;
        RemoteConfig::storeCached(config);
        CapsuleGlow::setEntitlementsSource([] {
            Entitlements entitlements;
            entitlements.features = std::map<QString, QString>{{QStringLiteral("voiceFlowGlow"), QStringLiteral("on")}};
            return std::optional<Entitlements>(entitlements);
        });
        CapsuleRules::bumpAll();
    }
    static bool settled(const QPointer<FloatingHUDPanel> &panel)
    {
        if (!panel)
            return false;
        auto *stage = panel->content() ? panel->content()->findChild<QQuickItem *>(QStringLiteral("stage")) : nullptr;
        auto *frame = panel->content() ? panel->content()->findChild<QQuickItem *>(QStringLiteral("capsuleFrame")) : nullptr;
        return QTest::qWaitFor([&] { return panel && panel->isExposed() && stage && stage->opacity() == 1 && frame && frame->scale() == 0.78 && panel->alpha() == 1; },
                               TestHelpers::kSettleTimeoutMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_style = qEnvironmentVariable(kChildFlag);
        if (m_style.isEmpty())
            QSKIP("runs inside CapsuleOnX11Test");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // The compositing manager may still be taking its selection.
        QVERIFY(QTest::qWaitFor([this] { return FloatingPanelSystem::shared().compositing() == (m_style == QLatin1String("composited")); }, TestHelpers::kSettleTimeoutMs));
        Preferences::setStandard(m_preferences.get());
        QVERIFY(QDir().mkpath(kShots));
    }
    void init()
    {
        // A language scope of an earlier case takes the standard preferences with it.
        Preferences::setStandard(m_preferences.get());
        m_hud = std::make_unique<HUDController>();
    }
    void cleanup()
    {
        m_hud.reset();
        QTest::qWait(1);
    }
    void cleanupTestCase()
    {
        CapsuleGlow::setEntitlementsSource({});
        RemoteConfig::resetCacheForTesting();
        Preferences::setStandard(nullptr);
    }

    // The GTK window keeps _NET_ACTIVE_WINDOW and the typing while the capsule shows.
    void theApplicationInFrontKeepsTheFocus()
    {
        if (!QFile::exists(kHost))
            QSKIP("the GTK host is not there");
        QProcess host;
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        host.start(QStringLiteral("/usr/bin/python3"), {kHost});
        QVERIFY(host.waitForStarted(10'000));
        const auto command = [&host](const QString &line) {
            host.write(line.toUtf8() + '\n');
            QDeadlineTimer deadline(10'000);
            while (!host.canReadLine() && !deadline.hasExpired())
                host.waitForReadyRead(100);
            return QString::fromUtf8(host.readLine()).trimmed();
        };
        QDeadlineTimer deadline(30'000);
        while (!host.canReadLine() && !deadline.hasExpired() && host.state() == QProcess::Running)
            host.waitForReadyRead(100);
        QVERIFY(QString::fromUtf8(host.readLine()).startsWith(QLatin1String("ready ")));
        QCOMPARE(command(QStringLiteral("focus entry")), QStringLiteral("ok"));
        QString hostWindow;
        QVERIFY(QTest::qWaitFor([&] { return !(hostWindow = activeWindow()).isEmpty() && hostWindow != QLatin1String("0x0"); }, TestHelpers::kSettleTimeoutMs));

        int cancels = 0;
        m_hud->showListening(recording(&cancels));
        const QPointer<FloatingHUDPanel> panel = m_hud->mainPanel();
        QVERIFY(settled(panel));
        QCOMPARE(activeWindow(), hostWindow);
        const QString state = run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(panel->winId()), QStringLiteral("_NET_WM_STATE")});
        for (const char *hint : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
            QVERIFY2(state.contains(QLatin1String(hint)), qPrintable(state));
        // On every desktop: openbox keeps that as the desktop number "all" rather than the STICKY
        // state the panel also asks for.
        const QString desktop = run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(panel->winId()), QStringLiteral("_NET_WM_DESKTOP")});
        QVERIFY2(desktop.endsWith(QLatin1String("= 4294967295")) || state.contains(QLatin1String("_NET_WM_STATE_STICKY")), qPrintable(desktop));

        QVERIFY(run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("abc")}).isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return command(QStringLiteral("text entry")) == QLatin1String("ok \"abc\""); }, TestHelpers::kSettleTimeoutMs));
        QCOMPARE(activeWindow(), hostWindow);
        host.closeWriteChannel();
        if (!host.waitForFinished(5000))
            host.kill();
    }

    // Escape reaches the shortcut layer's grab, which asks the HUD's bound cancel: once per press.
    void escapeThroughTheShortcutLayerCancelsOnce()
    {
        X11GlobalKeyboard keyboard(qgetenv("DISPLAY"));
        if (!keyboard.isAvailable())
            QSKIP("no XInput 2 on this display");
        FakeSessionEvents session;
        GlobalShortcutManager manager(keyboard, session);
        manager.canStartHold = [] { return true; };
        manager.onSessionCancel = [this] { return m_hud->panel() && m_hud->runActiveCancel(); };
        manager.start([](ShortcutAction) {});
        m_hud->setKeyboard(&keyboard);

        int cancels = 0;
        HUDControlling::Listening request = recording(&cancels);
        QTimer speaking;
        request.onCancel = [&cancels] { ++cancels; }; // stays bound: a second delivery would count
        m_hud->showListening(request);
        QVERIFY(settled(m_hud->mainPanel()));
        QVERIFY(run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")}).isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return cancels >= 1; }, TestHelpers::kSettleTimeoutMs));
        // A later key that the layer sees proves every event of the press has been handled.
        TestHelpers::LogCapture log;
        QVERIFY(run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")}).isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return cancels >= 2; }, TestHelpers::kSettleTimeoutMs));
        QCOMPARE(cancels, 2);
    }

    void screenshotsOfEveryState_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"recording", "warming", "chip", "chip-picked", "chip-picked-en", "shimmer", "processing-chip",
                                 "status-one-line", "status-two-lines", "notice", "glow"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void screenshotsOfEveryState()
    {
        QFETCH(QString, name);
        Backdrop backdrop;
        backdrop.showBehindPanels();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));

        int cancels = 0;
        HUDControlling::Listening request = recording(&cancels);
        QTimer speaking;
        const HUDLanguageEntry entry{TranslationTargetLanguage::english, [] {}, [] {}, [](TranslationTargetLanguage) {}};
        // The chip after a pick, in both interface languages.
        std::optional<TestHelpers::L10nScope> language;
        if (name.startsWith(QLatin1String("chip-picked")))
            language.emplace(name.endsWith(QLatin1String("-en")) ? AppLanguage::english : AppLanguage::simplifiedChinese);
        if (name == QLatin1String("recording") || name == QLatin1String("glow")) {
            if (name == QLatin1String("glow"))
                turnTheGlowOn();
            request.micReady = true;
            m_hud->showListening(request);
            m_hud->microphoneDidStart();
            // Levels as speech brings them, until the picture is taken: a level that holds still
            // is read as the room's noise, and the bars settle flat.
            speaking.setInterval(50);
            QObject::connect(&speaking, &QTimer::timeout, [this, loud = false]() mutable {
                loud = !loud;
                m_hud->hudState().updateLevel(loud ? 0.8 : 0.3, {0.2, 0.6, 0.9, 0.5, 0.3, 0.7});
            });
            speaking.start();
        } else if (name == QLatin1String("warming")) {
            m_hud->showListening(request);
        } else if (name == QLatin1String("chip") || name.startsWith(QLatin1String("chip-picked"))) {
            request.mode = Mode::translate;
            request.micReady = true;
            request.languageEntry = entry;
            m_hud->showListening(request);
            if (language)
                m_hud->pickLanguage(TranslationTargetLanguage::swedish);
        } else if (name == QLatin1String("shimmer")) {
            m_hud->showProcessing(Mode::dictate, std::nullopt, ThinkingProgressTiming(), [] {});
        } else if (name == QLatin1String("processing-chip")) {
            HUDControlling::Listening thinking;
            thinking.mode = Mode::translate;
            thinking.isProcessing = true;
            thinking.showsWaveform = false;
            thinking.languageEntry = entry;
            thinking.onCancel = [] {};
            m_hud->showListening(thinking);
        } else if (name.startsWith(QLatin1String("status"))) {
            // The status scene without its 2.8 s dismissal: on a loaded machine the picture may
            // come later than that.
            HUDScene scene;
            scene.subtitle = name == QLatin1String("status-one-line")
                                 ? QString::fromUtf8("请先登录 Velor")
                                 : QString::fromUtf8("麦克风没有声音：请检查系统的输入设备和音量设置，或者换一个麦克风再试一次吧");
            scene.statusFit = HUDStatusLineFit::measure(*scene.subtitle);
            m_hud->presentCapsule(scene, false);
        } else {
            HUDScene scene;
            scene.notice = ShortcutHUDView::Notice{QString::fromUtf8("“Velor”已加入词典"), QString::fromUtf8("撤销"), [] {}};
            scene.statusFit = HUDStatusLineFit::measure(scene.notice->message);
            m_hud->presentCapsule(scene, false);
        }
        const QPointer<FloatingHUDPanel> panel = m_hud->mainPanel();
        QVERIFY(settled(panel));
        if (name == QLatin1String("glow")) {
            // The GPU glow is drawn over the highlight while the capsule records.
            auto *glow = panel->content()->findChild<QQuickItem *>(QStringLiteral("flowGlow"));
            QVERIFY(glow);
            QTRY_VERIFY_WITH_TIMEOUT(glow->property("item").value<QQuickItem *>() != nullptr, TestHelpers::kSettleTimeoutMs);
        }
        QTest::qWait(300); // the shimmer and the bars move on a little: the picture is for a person
        // The screen is drawn on its own time: by the compositing manager, or, without one, by the
        // backdrop repainting what the panel's shape uncovers. Wait for the capsule (its dark fill
        // across the middle row) and for its corner to show the backdrop; a black box stays black.
        const QColor backdropColour = Backdrop::colour;
        const auto darkInMiddle = [](const QImage &image) {
            int dark = 0;
            for (int x = 0; x < image.width(); ++x)
                dark += image.pixelColor(x, image.height() / 2).lightness() < 60 ? 1 : 0;
            return dark;
        };
        // The waveform's white bars in the middle of the dark capsule, between its buttons.
        const auto barPixels = [](const QImage &image) {
            int bright = 0;
            const QPoint middle = image.rect().center();
            for (int y = middle.y() - 12; y <= middle.y() + 12; ++y)
                for (int x = middle.x() - 28; x <= middle.x() + 28; ++x)
                    bright += image.pixelColor(x, y).lightness() > 160 ? 1 : 0;
            return bright;
        };
        const bool recordingShown = name == QLatin1String("recording");
        QImage shot;
        QVERIFY(QTest::qWaitFor([&] {
            const QRect frame = panel->geometry();
            shot = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
            return darkInMiddle(shot) >= 20 && shot.pixelColor(3, 3) == backdropColour
                   && (!recordingShown || barPixels(shot) >= 13 * 3);
        }, TestHelpers::kSettleTimeoutMs) || darkInMiddle(shot) >= 20);
        QVERIFY(shot.save(kShots + QLatin1Char('/') + name + QLatin1Char('-') + m_style + QStringLiteral(".png")));
        // No black box: the panel's corners show the backdrop (the top rows, clear of the shadow).
        QCOMPARE(shot.pixelColor(3, 3), backdropColour);
        if (recordingShown)
            QVERIFY2(barPixels(shot) >= 13 * 3, qPrintable(QStringLiteral("%1 bright pixels where the bars are").arg(barPixels(shot))));
        if (m_style == QLatin1String("shaped")) {
            QVERIFY(!panel->shapeRegion().isEmpty());
            QVERIFY(!panel->shapeRegion().contains(QPoint(3, 3)));
        }
    }
};

VELOR_TEST(CapsuleOnX11Test)
VELOR_TEST(CapsuleOnX11Child)
#include "CapsuleOnX11Test.moc"
