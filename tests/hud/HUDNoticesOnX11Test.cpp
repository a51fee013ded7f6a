// The language list, notices and tips on a real X server (Xvfb + openbox + xcompmgr): a click in a
// GTK window of another application closes the capsule's list without a pick while a click inside
// the capsule keeps it, and the notices, tips and both kinds of language list are saved as
// screenshots under build-test/screenshots/hud/. Qt runs on one display per process, so the checks
// run in a child process on the private display.

#include "hud/FloatingHUDPanel.h"
#include "hud/AnswerHUDView.h"
#include "hud/HUDController.h"

#include "support/Backdrop.h"
#include "support/L10nScope.h"
#include "support/X11Child.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "platform/keyboard/linux/X11GlobalKeyboard.h"
#include "platform/windows/FloatingPanelSystem.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRasterWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QtTest>

using Mode = ShortcutHUDView::Mode;
using Language = TranslationTargetLanguage;

namespace {

// Both roots come from the build configuration: pictures and run logs go to the build tree, while
// the GTK host script is read from the source tree. The child creates this directory in
// initTestCase().
const QString kShots = QStringLiteral(VELOR_BINARY_DIR "/screenshots/hud");
const QString kHost = QStringLiteral(VELOR_SOURCE_DIR "/tests/integration/gtk_text_host.py");
// The environment variable that separates the two roles. Both classes are registered in the same
// program, so without this flag the child's clicks would land on whatever display the program was
// started on.
const char *const kChildFlag = "VELOR_HUD_NOTICES_X11_CHILD";

// Click commands are expected to print nothing, so their callers check that the result is empty.
// The window search reads the first line of the result instead.
QString run(const QString &program, const QStringList &arguments)
{
    return TestHelpers::toolOutput(program, arguments, 10'000);
}


} // namespace

// The parent half: it starts HUDNoticesOnX11Child by name in a process of its own. A QSKIP does
// not fail a Qt Test run, so each test also asks by name whether the checks it cares about really
// passed.
class HUDNoticesOnX11Test : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // No function list is given here, so the child goes through its whole class. The click check
    // and the last screenshot row are then asked for by name.
    void onX11()
    {
        // The child waits in initTestCase() until the panel system reports compositing, so the
        // display is requested with it on; otherwise that wait would run out and fail.
        X11Child child(QStringLiteral("HUDNoticesOnX11Child"), kChildFlag, X11Child::Compositing::on);
        if (!child.skipReason().isEmpty())
            QSKIP(qPrintable(child.skipReason()));
        QProcessEnvironment extra;
        // Keeps GTK from loading its accessibility bridge. The GTK host is started by the child
        // and inherits this environment.
        extra.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        QVERIFY2(child.run(QStringLiteral("1"), kShots + QStringLiteral("/run-notices.log"), extra), child.report().constData());
        QVERIFY2(child.passed("aClickElsewhereClosesTheList()"), child.report().constData());
        QVERIFY2(child.passed("screenshots(card list)"), child.report().constData());
    }
    // With the desktop scaled by 2, the listener still tells a click in Velor's own window (the
    // server's pixels) from a click elsewhere (Qt's scaled geometry).
    void onX11ScaledByTwo()
    {
        X11Child child(QStringLiteral("HUDNoticesOnX11Child"), kChildFlag, X11Child::Compositing::on);
        if (!child.skipReason().isEmpty())
            QSKIP(qPrintable(child.skipReason()));
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        // Qt reads the factor while the application starts, so it has to be in the child's
        // environment and cannot be set by the check itself.
        extra.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        // The list limits this run to the click check, so the screenshots taken by onX11() are not
        // overwritten with scaled ones.
        QVERIFY2(child.run(QStringLiteral("1"), kShots + QStringLiteral("/run-notices-scaled.log"), extra,
                           {QStringLiteral("aClickElsewhereClosesTheList")}),
                 child.report().constData());
        QVERIFY2(child.passed("aClickElsewhereClosesTheList()"), child.report().constData());
    }
};

// The checks themselves; skips unless started by HUDNoticesOnX11Test.
class HUDNoticesOnX11Child : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHelpers::L10nScope> m_l10n;
    // Made in init() and dropped in cleanup(). Qt Test calls both around each data row too, so no
    // screenshot starts with the panels of the one before.
    std::unique_ptr<HUDController> m_hud;
    // What the language entry's callbacks reported, in order. Comparing the whole list shows the
    // order and also that no "pick" slipped in.
    QStringList m_reports;

    // A translate round whose language entry writes to m_reports. The entry takes the selected
    // language, then what to run on open, on close and on a pick. The lambdas capture this, so a
    // request must not outlive the test object.
    HUDControlling::Listening translating()
    {
        HUDControlling::Listening request;
        request.mode = Mode::translate;
        request.onCancel = [] {};
        request.onConfirm = [] {};
        request.micReady = true;
        request.languageEntry = HUDLanguageEntry{
            Language::english, [this] { m_reports << QStringLiteral("open"); }, [this] { m_reports << QStringLiteral("close"); },
            [this](Language language) { m_reports << QStringLiteral("pick ") + TranslationTargetLanguages::code(language); }};
        return request;
    }
    // Waits until the window is exposed and, if it is a HUD panel, until its fade has reached full
    // opacity. A null window gives false at once, so callers can pass a panel that never came up.
    static bool drawn(QWindow *window)
    {
        return window && QTest::qWaitFor([&] { return window->isExposed() && (!qobject_cast<FloatingHUDPanel *>(window) || static_cast<FloatingHUDPanel *>(window)->alpha() == 1); },
                                         TestHelpers::kSettleTimeoutMs);
    }
    // Also waits for the frame's scale to come to rest, since a click point or picture taken
    // earlier would catch the capsule in motion. The comparison is exact: if the resting scale
    // changes, 0.78 has to change with it or the wait runs out.
    static bool capsuleSettled(FloatingHUDPanel *panel)
    {
        auto *frame = panel && panel->content() ? panel->content()->findChild<QQuickItem *>(QStringLiteral("capsuleFrame")) : nullptr;
        return drawn(panel) && frame && QTest::qWaitFor([&] { return frame->scale() == 0.78; }, TestHelpers::kSettleTimeoutMs);
    }
    // The screen's pixels of a rectangle once the compositing manager shows something dark there.
    static QImage shoot(const QRect &rect)
    {
        QImage shot;
        (void)QTest::qWaitFor([&] {
            // Window 0 means the whole screen, so the grab holds the backdrop and every panel in
            // the rectangle as they were blended together.
            shot = QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
            int dark = 0;
            // Just the middle row is scanned: 20 pixels with a lightness under 60 (of 255) count
            // as a drawn panel. If the wait runs out, the last grab is returned all the same.
            for (int x = 0; x < shot.width(); ++x)
                dark += shot.pixelColor(x, shot.height() / 2).lightness() < 60 ? 1 : 0;
            return dark >= 20;
        }, TestHelpers::kSettleTimeoutMs);
        return shot;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() leaves out the class's other checks as well, so nothing below
        // runs outside the private display.
        if (qEnvironmentVariable(kChildFlag).isEmpty())
            QSKIP("runs inside HUDNoticesOnX11Test");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(QTest::qWaitFor([] { return FloatingPanelSystem::shared().compositing(); }, TestHelpers::kSettleTimeoutMs));
        m_l10n = std::make_unique<TestHelpers::L10nScope>(AppLanguage::simplifiedChinese);
        QVERIFY(QDir().mkpath(kShots));
    }
    void init()
    {
        m_hud = std::make_unique<HUDController>();
        m_reports.clear();
    }
    void cleanup()
    {
        // The controller goes first; the short wait then turns the event loop, so deferred
        // deletions are done before the next check builds its own panels.
        m_hud.reset();
        QTest::qWait(1);
    }
    void cleanupTestCase() { m_l10n.reset(); }

    // One click inside the capsule, then one in the GTK host. After each, m_reports is compared in
    // full: "open" alone, then "open" and "close".
    void aClickElsewhereClosesTheList()
    {
        if (!QFile::exists(kHost))
            QSKIP("the GTK host is not there");
        X11GlobalKeyboard keyboard(qgetenv("DISPLAY"));
        if (!keyboard.isAvailable())
            QSKIP("no XInput 2 on this display");
        m_hud->setKeyboard(&keyboard);
        QProcess host;
        // The host's errors go to this process's error output, while its standard output stays
        // readable here for the ready line.
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        host.start(QStringLiteral("/usr/bin/python3"), {kHost});
        QVERIFY(host.waitForStarted(10'000));
        // Waiting in slices of 100 ms lets an early exit of the host end the loop at once instead
        // of after 30 s. The line read is then empty and the check on "ready " fails.
        QDeadlineTimer deadline(30'000);
        while (!host.canReadLine() && !deadline.hasExpired() && host.state() == QProcess::Running)
            host.waitForReadyRead(100);
        const QString ready = QString::fromUtf8(host.readLine()).trimmed();
        QVERIFY2(ready.startsWith(QLatin1String("ready ")), qPrintable(ready));
        // The text after the first space of the ready line is used as the process id: "ready 4242"
        // gives "4242". The search is repeated because the window may appear after that line, and
        // the first id is kept if there are several.
        QString hostWindow;
        QVERIFY(QTest::qWaitFor([&] {
            hostWindow = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                                         ready.section(QLatin1Char(' '), 1)}).section(QLatin1Char('\n'), 0, 0);
            return !hostWindow.isEmpty();
        }, TestHelpers::kSettleTimeoutMs));

        m_hud->showListening(translating());
        // QPointer becomes null when the panel is deleted, so the later checks can tell a closed
        // panel from a live one without touching freed memory.
        QPointer<FloatingHUDPanel> capsule = m_hud->mainPanel();
        QVERIFY(capsuleSettled(capsule));
        m_hud->hudState().runLanguageTap();
        QPointer<FloatingHUDPanel> list = m_hud->languagePanel();
        QVERIFY(drawn(list));
        QCOMPARE(m_reports, QStringList{QStringLiteral("open")});

        // A click inside the capsule: Velor's own window sees it, the list stays.
        QList<QWindow *> seen;
        const auto watcher = keyboard.addLocalMonitor(GlobalKeyboard::leftMouseDownMask, [&seen](const KeyboardEvent &event) {
            seen << event.window;
            return GlobalKeyboard::TapVerdict::pass;
        });
        // Taken before the click. The wait below needs Velor's own event and a higher count, so
        // the list is not found open merely because the click had not arrived yet.
        const quint64 downs = keyboard.pointerButtonCount();
        // In the server's pixels: a screen keeps its top-left corner, the rest is scaled.
        const QPoint origin = capsule->screen()->geometry().topLeft();
        // With the screen's corner at (0, 0) and a ratio of 2, a centre of (300, 400) becomes
        // (600, 800), which is what xdotool expects. At a ratio of 1 the point does not change.
        const QPoint inside = (capsule->geometry().center() - origin) * capsule->devicePixelRatio() + origin;
        QVERIFY(run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(inside.x()), QString::number(inside.y()),
                                                QStringLiteral("click"), QStringLiteral("1")}).isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return !seen.isEmpty() && keyboard.pointerButtonCount() > downs; }, TestHelpers::kSettleTimeoutMs));
        QCOMPARE(seen.constFirst(), capsule.data());
        // Anything still queued for the keyboard is delivered now, so a wrong close would already
        // have happened when the list is checked.
        QCoreApplication::sendPostedEvents(&keyboard); // the raw event's delivery, had it been another application's
        QCoreApplication::processEvents();
        QVERIFY(m_hud->hudState().languageListOpen());
        QVERIFY(list && list->isVisible());
        QCOMPARE(m_reports, QStringList{QStringLiteral("open")});
        keyboard.removeMonitor(*watcher);

        // A click in the GTK window closes it, without a pick.
        QVERIFY(run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), hostWindow, QStringLiteral("20"),
                                                QStringLiteral("20"), QStringLiteral("click"), QStringLiteral("1")}).isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return !m_hud->hudState().languageListOpen(); }, TestHelpers::kSettleTimeoutMs));
        QCOMPARE(m_reports, (QStringList{QStringLiteral("open"), QStringLiteral("close")}));
        // Closing the list must not end the round: the list's panel is gone, but the capsule stays
        // up.
        QVERIFY(!m_hud->languagePanel());
        QVERIFY(capsule && capsule->isVisible());
        // The keyboard is a local object, while the controller lives on until cleanup(), so it is
        // detached before this function returns.
        m_hud->setKeyboard(nullptr);
        // The host gets an end of input and 5 s to finish by itself before it is killed.
        host.closeWriteChannel();
        if (!host.waitForFinished(5000))
            host.kill();
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"notice", "learned term", "basic tip", "intro tip", "capsule list", "card list"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void screenshots()
    {
        QFETCH(QString, name);
        Backdrop backdrop;
        backdrop.showBehindPanels();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        // The intro tip is shown once and the recording tip a limited number of times, both
        // remembered in the preferences. Clearing them keeps one row from using up the tip of
        // another.
        m_l10n->preferences().remove(QStringLiteral("velor.desktop.shortcutTips.introSeen"));
        m_l10n->preferences().remove(QStringLiteral("velor.desktop.shortcutTips.recording.翻译中"));

        QRect region;
        if (name == QLatin1String("notice")) {
            m_hud->showNotice(QStringLiteral("Velor 1.4 已可以安装"), QStringLiteral("安装并重启"), [] {}, std::nullopt);
        } else if (name == QLatin1String("learned term")) {
            m_hud->showLearnedTerms(QStringLiteral("向量数据库"), [] {});
        } else if (name == QLatin1String("intro tip")) {
            m_hud->showIntroTipIfNeeded(QStringLiteral("Right Ctrl"));
        } else if (name == QLatin1String("basic tip") || name == QLatin1String("capsule list")) {
            // The shortcut has to be known before showListening(), because the tip comes up
            // together with the capsule.
            m_hud->setBasicTipShortcut([](Mode) { return std::optional<QString>(QStringLiteral("Right Ctrl")); });
            HUDControlling::Listening request = translating();
            request.languageEntry->selected = Language::swedish;
            m_hud->showListening(request);
        }
        // For the card nothing is on screen yet, so its branch below takes the region itself.
        if (name != QLatin1String("card list")) {
            FloatingHUDPanel *capsule = m_hud->mainPanel();
            QVERIFY(capsuleSettled(capsule));
            region = capsule->geometry();
        }
        if (name == QLatin1String("basic tip")) {
            QVERIFY(drawn(m_hud->basicTipPanel()));
            // The union covers both windows and the space between them, so one picture shows how
            // they sit together.
            region = region.united(m_hud->basicTipPanel()->geometry());
        } else if (name == QLatin1String("capsule list")) {
            m_hud->hudState().runLanguageTap();
            QVERIFY(drawn(m_hud->languagePanel()));
            region = region.united(m_hud->languagePanel()->geometry());
        } else if (name == QLatin1String("card list")) {
            // A translation's answer card with its list open inside: opaque, 40 in and 56 down.
            HUDControlling::StreamingAnswer answer;
            answer.mode = Mode::translate;
            answer.onCopy = [](const QString &) {};
            answer.onInsert = [](const QString &) {};
            answer.onClose = [] {};
            answer.languageEntry = translating().languageEntry;
            answer.languageEntry->selected = Language::japanese;
            m_hud->showStreamingAnswer(answer);
            m_hud->finishAnswer(QString::fromUtf8("今日はいい天気ですね。"), false);
            FloatingHUDPanel *card = m_hud->mainPanel();
            QVERIFY(drawn(card));
            auto *view = card->findChild<AnswerHUDView *>();
            QVERIFY(view);
            // Here the list opens inside the card and not in a panel of its own, so the card's
            // geometry is enough for the picture.
            view->tapLanguage();
            QVERIFY(m_hud->hudState().languageListOpen());
            region = card->geometry();
        }
        QTest::qWait(200); // the bars and fades move on a little: the picture is for a person
        const QImage shot = shoot(region);
        // The row's name is also the file's name: "card list" is saved as card-list.png.
        QString file = name;
        file.replace(QLatin1Char(' '), QLatin1Char('-'));
        QVERIFY(shot.save(kShots + QLatin1Char('/') + file + QStringLiteral(".png")));
    }
};

VELOR_TEST(HUDNoticesOnX11Test)
VELOR_TEST(HUDNoticesOnX11Child)
#include "HUDNoticesOnX11Test.moc"
