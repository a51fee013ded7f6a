// The voice dialog window on a real X server (Xvfb + openbox, with a compositing manager): one
// window however often it is shown, the window in front keeps the focus, the floating hints, the
// header drag by exactly the pointer's movement, one hang-up however often it is closed, the
// view's layers, Escape, the keyboard's focus through a card, and the copy to the clipboard (read
// back with xclip), and a screenshot of each state under build-test/screenshots/voice-dialog/. Qt
// runs on one display per process, so the checks run in a child process on the private display.

#include "dialog/VoiceDialogController.h"
#include "dialog/VoiceDialogWindow.h"

#include "app/AppAppearance.h"

#include "delivery/ClipboardObserver.h"
#include "hud/FloatingHUDPanel.h"

#include "fakes/FakeTextOutputController.h"
#include "fakes/ScriptedDialogAudio.h"
#include "fakes/ScriptedVoiceTransport.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"
#include "support/X11Child.h"

#include "platform/preferences/Preferences.h"
#include "platform/windows/FloatingPanelSystem.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRasterWindow>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

const QString kShots = QStringLiteral(VELOR_BINARY_DIR "/screenshots/voice-dialog");
const char *const kChildFlag = "VELOR_VOICE_DIALOG_X11_CHILD";

QString run(const QString &program, const QStringList &arguments)
{
    return TestHelpers::toolOutput(program, arguments, 10'000);
}

QString activeWindow()
{
    return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")}).section(QLatin1Char('#'), 1).trimmed();
}

// The window's top-left corner as the X server has it.
QPoint serverPosition(WId window)
{
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    QPoint point;
    for (const QString &line : info.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("Absolute upper-left X:")))
            point.setX(line.section(QLatin1Char(':'), 1).trimmed().toInt());
        if (line.contains(QLatin1String("Absolute upper-left Y:")))
            point.setY(line.section(QLatin1Char(':'), 1).trimmed().toInt());
    }
    return point;
}

class Backdrop final : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(0, 0), size()), QColor(0x4a, 0x78, 0xb0)); }
};

} // namespace

class VoiceDialogWindowOnX11Test : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Centred horizontally, the centre 120 px above the middle; never above the available top.
    void placementOnTheScreen_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("topLeft");
        QTest::newRow("1440 × 875 below a 25 px bar") << QRect(0, 25, 1440, 1000) << QPoint(500, 85);
        QTest::newRow("second screen") << QRect(1920, 0, 1920, 1080) << QPoint(2660, 100);
        QTest::newRow("too low: at the top") << QRect(0, 0, 1280, 720) << QPoint(420, 0);
    }
    void placementOnTheScreen()
    {
        QFETCH(QRect, available);
        QFETCH(QPoint, topLeft);
        QCOMPARE(VoiceDialogWindow::placement(available), topLeft);
    }

    void onX11()
    {
        X11Child child(QStringLiteral("VoiceDialogWindowOnX11Child"), kChildFlag, X11Child::Compositing::on);
        if (!child.skipReason().isEmpty())
            QSKIP(qPrintable(child.skipReason()));
        for (const char *tool : {"xclip", "xwininfo", "xprop", "xdotool"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
        }
        QVERIFY(QDir().mkpath(kShots));
        QVERIFY2(child.run(QStringLiteral("composited"), kShots + QStringLiteral("/run.log")), child.report().constData());
        QVERIFY2(child.passed("screenshots(toast)"), child.report().constData());
        QVERIFY2(child.passed("keyboardThroughACard(dark)"), child.report().constData());
        QVERIFY2(child.passed("anOverlayWaitsForTheUser(preparing phrasings)"), child.report().constData());
    }
};

// The checks themselves; skips unless started by VoiceDialogWindowOnX11Test.
class VoiceDialogWindowOnX11Child : public QObject {
    Q_OBJECT

    std::unique_ptr<Preferences> m_preferences = Preferences::inMemory();
    std::shared_ptr<FakeTextOutputController> m_text = std::make_shared<FakeTextOutputController>();
    std::shared_ptr<ScriptedDialogAudio> m_audio;
    ScriptedVoiceTransport *m_transport = nullptr;
    int m_controllers = 0;
    std::unique_ptr<VoiceDialogWindow> m_window;

    std::unique_ptr<VoiceDialogController> makeController()
    {
        ++m_controllers;
        VoiceDialogServices services;
        services.validToken = [] { return QStringLiteral("tok"); };
        services.baseURL = [] { return QUrl(QStringLiteral("https://api.velor.test")); };
        services.makeAudio = [this]() -> std::shared_ptr<VoiceDialogAudio> {
            m_audio = std::make_shared<ScriptedDialogAudio>();
            return m_audio;
        };
        services.makeTransport = [this] {
            auto transport = std::make_unique<ScriptedVoiceTransport>();
            m_transport = transport.get();
            return transport;
        };
        services.textOutput = m_text;
        services.copyText = [](const QString &text) { ClipboardObserver::shared().copyText(text); };
        services.ownProcess = QCoreApplication::applicationPid();
        return std::make_unique<VoiceDialogController>(std::move(services));
    }

    // The first item of that name in the window's item tree (delegates are not QObject children).
    static QQuickItem *find(QQuickItem *under, const QString &name)
    {
        if (!under)
            return nullptr;
        if (under->objectName() == name)
            return under;
        for (QQuickItem *child : under->childItems()) {
            if (QQuickItem *found = find(child, name))
                return found;
        }
        return nullptr;
    }
    // The control's focus ring shows, wholly within its window.
    static bool ringShowsInside(QQuickItem *control)
    {
        QQuickItem *ring = find(control, QStringLiteral("focusRing"));
        if (!ring || !ring->isVisible() || ring->width() <= 0)
            return false;
        const QRectF drawn = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
        return QRectF(QPointF(0, 0), control->window()->size()).contains(drawn);
    }
    QQuickItem *item(const char *name) const
    {
        return find(m_window && m_window->panel() ? m_window->panel()->contentItem() : nullptr, QString::fromLatin1(name));
    }
    VoiceDialogViewModel &model() const { return *m_window->controller()->viewModel(); }
    // The dialog runs and listens (the session connected and the microphone delivered).
    bool openListening()
    {
        m_window->show();
        if (!QTest::qWaitFor([this] { return m_window->panel() && m_window->panel()->isExposed() && m_transport && m_transport->connectCount == 1; }, 10'000))
            return false;
        m_transport->serverText(QStringLiteral(R"({"type":"hello","session_id":"s"})"));
        m_audio->onCaptureReady();
        return QTest::qWaitFor([this] { return model().phase() == VoiceAgentPhase::listening; }, 10'000);
    }
    bool clickAt(QQuickItem *target, QPointF local = {-1, -1})
    {
        if (!target)
            return false;
        const QPointF point = local.x() < 0 ? QPointF(target->width() / 2, target->height() / 2) : local;
        const QPoint global = target->mapToGlobal(point).toPoint();
        return run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                                              QStringLiteral("click"), QStringLiteral("1")})
            .isEmpty();
    }
    // The clipboard as another client reads it. This process owns the selection and must answer
    // xclip's request meanwhile, so the event loop runs while xclip does.
    static QString clipboard()
    {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
        if (!xclip.waitForStarted(10'000) || !QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10'000))
            return {};
        return QString::fromUtf8(xclip.readAllStandardOutput());
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariable(kChildFlag).isEmpty())
            QSKIP("runs inside VoiceDialogWindowOnX11Test");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(QTest::qWaitFor([] { return FloatingPanelSystem::shared().compositing(); }, 10'000));
        Preferences::setStandard(m_preferences.get());
    }
    void init()
    {
        m_window = std::make_unique<VoiceDialogWindow>([this] { return makeController(); });
        m_controllers = 0;
    }
    void cleanup()
    {
        m_window.reset();
        QTest::qWait(1);
        m_audio.reset();
        m_transport = nullptr;
    }
    void cleanupTestCase() { Preferences::setStandard(nullptr); }

    // Opening leaves the window in front active, a second show() changes nothing, and the window
    // floats on every desktop.
    void oneFloatingWindowThatTakesNoFocus()
    {
        Backdrop backdrop;
        backdrop.setGeometry(40, 40, 300, 200);
        backdrop.show();
        backdrop.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&backdrop));
        QString front;
        QVERIFY(QTest::qWaitFor([&] { return (front = activeWindow()) == QStringLiteral("0x%1").arg(backdrop.winId(), 0, 16); }, 10'000));

        m_window->show();
        QQuickWindow *panel = m_window->panel();
        VoiceDialogController *controller = m_window->controller();
        QVERIFY(panel && QTest::qWaitForWindowExposed(panel));
        m_window->show();
        QCOMPARE(m_window->panel(), panel);
        QCOMPARE(m_window->controller(), controller);
        QCOMPARE(m_controllers, 1);
        QVERIFY(m_window->hasPanel());

        // The window manager has had its say once the hints are there.
        QString state;
        QVERIFY(QTest::qWaitFor([&] {
            state = run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(panel->winId()), QStringLiteral("_NET_WM_STATE")});
            return state.contains(QLatin1String("_NET_WM_STATE_ABOVE"));
        }, 10'000));
        const QString desktop = run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(panel->winId()), QStringLiteral("_NET_WM_DESKTOP")});
        QVERIFY2(desktop.endsWith(QLatin1String("= 4294967295")) || state.contains(QLatin1String("_NET_WM_STATE_STICKY")), qPrintable(desktop + state));
        QCOMPARE(activeWindow(), front);

        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(panel->position(), VoiceDialogWindow::placement(available));
        QCOMPARE(panel->size(), QSize(440, 640));
    }

    // The header drags the window by exactly the pointer's movement, again from where it ended.
    void theHeaderDragsTheWindowByThePointersMovement()
    {
        QVERIFY(openListening());
        QQuickWindow *panel = m_window->panel();
        QQuickItem *header = item("dragArea");
        QVERIFY(header);
        for (const QPoint delta : {QPoint(60, 40), QPoint(-25, 70)}) {
            QPoint start;
            QVERIFY(QTest::qWaitFor([&] { return (start = serverPosition(panel->winId())) == panel->position(); }, 10'000));
            const QPoint grab = header->mapToGlobal(QPointF(40, header->height() / 2)).toPoint();
            QVERIFY(run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(grab.x()), QString::number(grab.y()),
                                                    QStringLiteral("mousedown"), QStringLiteral("1")}).isEmpty());
            for (int step = 1; step <= 4; ++step) {
                const QPoint at = grab + delta * step / 4;
                QVERIFY(run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}).isEmpty());
            }
            QVERIFY(run(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")}).isEmpty());
            QPoint ended;
            QVERIFY2(QTest::qWaitFor([&] { return (ended = serverPosition(panel->winId())) == start + delta; }, 10'000),
                     qPrintable(QStringLiteral("from %1,%2 to %3,%4").arg(start.x()).arg(start.y()).arg(ended.x()).arg(ended.y())));
        }
    }

    // Closing hangs up once: one listen stop and one close, however often it is closed.
    void closingTwiceHangsUpOnce()
    {
        QVERIFY(openListening());
        ScriptedVoiceTransport *transport = m_transport;
        QPointer<QQuickWindow> panel = m_window->panel();
        // The close button asks the window to close.
        QVERIFY(clickAt(item("closeButton")));
        QVERIFY(QTest::qWaitFor([&] { return !m_window->hasPanel(); }, 10'000));
        m_window->close();
        QCOMPARE(transport->closeCount, 1);
        QCOMPARE(transport->sentTexts().filter(QStringLiteral(R"("state":"stop")")).size(), 1);
        QVERIFY(QTest::qWaitFor([&] { return !panel; }, 10'000));
        m_window->show(); // a fresh dialog
        QCOMPARE(m_controllers, 2);
    }

    // Escape closes the card (or the phrasings) first, then the dialog, which hangs up.
    void escapeClosesTheCardThenTheDialog()
    {
        QVERIFY(openListening());
        ScriptedVoiceTransport *transport = m_transport;
        model().showCard(QStringLiteral("Short."));
        QTest::keyClick(m_window->panel(), Qt::Key_Escape);
        QVERIFY(!model().hasCard());
        QVERIFY(m_window->hasPanel());
        QTest::keyClick(m_window->panel(), Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !m_window->hasPanel(); }, 10'000));
        QCOMPARE(transport->closeCount, 1);
    }

    void theViewsLayers()
    {
        QVERIFY(openListening());
        // The orb's tap while listening changes nothing but stops playback.
        QVERIFY(clickAt(item("orbTap")));
        QVERIFY(QTest::qWaitFor([this] { return m_audio->calls().contains(QStringLiteral("stopPlayback")); }, 10'000));
        QCOMPARE(m_transport->sentTexts().filter(QStringLiteral(R"("state":"start")")).size(), 1);
        QCOMPARE(m_window->controller()->session()->state(), VoiceDialogState::listening);

        // Pending phrasings win over a list.
        model().setOptions({QStringLiteral("a\tb")});
        model().setOptionsPending(true);
        QVERIFY(QTest::qWaitFor([this] { return item("phrasingsPending")->isVisible() && !item("phrasingRow"); }, 5000));
        // A picked phrasing goes on the clipboard without its label; the options close.
        model().setOptions({QStringLiteral("formal\tDear team,\tthanks")});
        QQuickItem *row = nullptr;
        // Laid out at the bottom before it is clicked.
        QVERIFY(QTest::qWaitFor([&] { return (row = item("phrasingRow")) && row->isVisible() && row->height() > 0 && row->mapToScene({0, 0}).y() > 320; }, 5000));
        QCOMPARE(row->property("shownText").toString(), QStringLiteral("Dear team,\tthanks"));
        m_window->controller()->pickPhrasing(row->property("shownText").toString());
        QVERIFY(!model().hasOptions());
        QString copied;
        QVERIFY2(QTest::qWaitFor([&] { return (copied = clipboard()) == QLatin1String("Dear team,\tthanks"); }, 10'000), qPrintable(copied));

        // The notice: a closed dialog wins over used-up turns; neither shows none.
        model().setTurnQuota(VoiceDialogViewModel::TurnQuota{3, 3, true, true});
        QCOMPARE(item("noticeTitle")->property("text").toString(), QStringLiteral("Lumaro 暂时关闭"));
        model().setTurnQuota(VoiceDialogViewModel::TurnQuota{3, 3, true, false});
        QCOMPARE(item("noticeTitle")->property("text").toString(), QStringLiteral("今日体验已用完"));
        model().setTurnQuota(VoiceDialogViewModel::TurnQuota{1, 3, false, false});
        QVERIFY(!item("notice")->isVisible());

        // The transcript follows its newest line, also when the last line grows.
        auto *transcript = item("transcript");
        for (int i = 0; i < 12; ++i) {
            model().appendUser(QStringLiteral("Line %1 of what the user said, long enough to wrap once or twice.").arg(i));
            model().appendAssistant(QStringLiteral("Answer %1.").arg(i));
        }
        QVERIFY(QTest::qWaitFor([&] { return transcript->property("atYEnd").toBool() && transcript->property("contentY").toReal() > 0; }, 5000));
        const qreal before = transcript->property("contentY").toReal();
        model().appendAssistant(QStringLiteral(" And a long addition that makes the last line wrap onto more lines than it had before."));
        QVERIFY(QTest::qWaitFor([&] { return transcript->property("atYEnd").toBool() && transcript->property("contentY").toReal() > before; }, 5000));

        // The card fits its content up to 0.45 of the window's height; its copy is plain text.
        model().showCard(QStringLiteral("**Bold** and\n\n- item\n\n") + QStringLiteral("More text. ").repeated(200));
        QQuickItem *card = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (card = item("card")) && card->height() > 0 && find(card, QStringLiteral("copyButton"))->mapToScene({0, 0}).y() > 288; }, 5000));
        QCOMPARE(card->property("textRegionHeight").toReal(), 288.0);
        QVERIFY(clickAt(find(card, QStringLiteral("copyButton"))));
        QVERIFY(QTest::qWaitFor([] { return clipboard().startsWith(QLatin1String("Bold and\n• item")) || clipboard().startsWith(QLatin1String("Bold and\n")); }, 10'000));
        QVERIFY(!clipboard().contains(QLatin1String("**")));
        QVERIFY(card->property("copied").toBool());
        model().showCard(QStringLiteral("Short."));
        QVERIFY(QTest::qWaitFor([&] { return card->property("textRegionHeight").toReal() < 60; }, 5000));
        // A tap on the dimming closes the card.
        QVERIFY(clickAt(item("dimming"), QPointF(220, 600)));
        QVERIFY(QTest::qWaitFor([this] { return !model().hasCard(); }, 10'000));
    }

    // Chosen (it has the focus), the dialog gives a card the keyboard as it opens, its copy button
    // first, and takes it back as Escape closes it: the microphone button has the focus again,
    // with its ring, and Space mutes. Pictures of both, in the light and the dark appearance.
    void keyboardThroughACard_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void keyboardThroughACard()
    {
        QFETCH(bool, dark);
        const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
        AppAppearance::shared().setOverride(dark ? VelorAppearance::dark : VelorAppearance::light);
        const auto restore = qScopeGuard([] { AppAppearance::shared().setOverride(std::nullopt); });
        QVERIFY(openListening());
        QQuickWindow *panel = m_window->panel();
        panel->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(panel));
        QQuickItem *mic = item("micButton");
        QVERIFY(QTest::qWaitFor([&] { return mic->hasActiveFocus(); }, 10'000));
        model().appendUser(QStringLiteral("帮我记一下会议号"));
        model().showCard(QStringLiteral("会议号：**8812 3345**\n\n密码：0427"));
        QQuickItem *copy = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (copy = item("copyButton")) && copy->hasActiveFocus(); }, 10'000));
        QVERIFY(copy->property("visualFocus").toBool());
        // Animations (0.3 s) have ended; the frame drawn then is the one kept.
        QTest::qWait(700);
        QVERIFY(panel->grabWindow().save(kShots + QStringLiteral("/card-keyboard-") + suffix + QStringLiteral(".png")));

        // Tab goes on to the close button and to the dimming's button, which shows its ring too,
        // inside the window (around the whole window, the ring would lie beyond its edge).
        QTest::keyClick(panel, Qt::Key_Tab);
        QTest::keyClick(panel, Qt::Key_Tab);
        QQuickItem *dismiss = item("dismissButton");
        QVERIFY(QTest::qWaitFor([&] { return dismiss->hasActiveFocus(); }, 10'000));
        QVERIFY(ringShowsInside(dismiss));
        QVERIFY(panel->grabWindow().save(kShots + QStringLiteral("/dismiss-ring-") + suffix + QStringLiteral(".png")));

        QTest::keyClick(panel, Qt::Key_Escape);
        QVERIFY(!model().hasCard());
        QVERIFY(QTest::qWaitFor([&] { return mic->hasActiveFocus(); }, 10'000));
        QVERIFY(mic->property("visualFocus").toBool());
        QVERIFY(find(mic, QStringLiteral("focusRing"))->isVisible());
        QTest::qWait(700);
        QVERIFY(panel->grabWindow().save(kShots + QStringLiteral("/card-closed-keyboard-") + suffix + QStringLiteral(".png")));
        QTest::keyClick(panel, Qt::Key_Space);
        QVERIFY(model().muted());
        QVERIFY(mic->property("checked").toBool());
    }

    // Opened over the window the user works in, the dialog takes nothing from it as a card, the
    // phrasings or "preparing phrasings" arrive: no control of the dialog gets the active focus and
    // the user's window stays active. The overlay's control holds the focus within the dialog, and
    // has it, with its ring, once the user comes to the dialog. Pictures of the arrival.
    void anOverlayWaitsForTheUser_data()
    {
        QTest::addColumn<QString>("overlay");
        QTest::addColumn<QString>("control"); // the object name of the control that gets the focus
        QTest::newRow("card") << "card" << "copyButton";
        QTest::newRow("phrasings") << "phrasings" << "phrasingRow";
        QTest::newRow("preparing phrasings") << "pending" << "dismissButton";
    }
    void anOverlayWaitsForTheUser()
    {
        QFETCH(QString, overlay);
        QFETCH(QString, control);
        Backdrop backdrop;
        backdrop.setGeometry(40, 40, 300, 200);
        backdrop.show();
        backdrop.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&backdrop));
        const QString front = QStringLiteral("0x%1").arg(backdrop.winId(), 0, 16);
        QVERIFY(QTest::qWaitFor([&] { return activeWindow() == front; }, 10'000));
        QVERIFY(openListening());
        QQuickWindow *panel = m_window->panel();
        QSignalSpy focusChanges(panel, &QQuickWindow::activeFocusItemChanged);

        if (overlay == QLatin1String("card"))
            model().showCard(QStringLiteral("会议号：**8812 3345**"));
        else if (overlay == QLatin1String("phrasings"))
            model().setOptions({QStringLiteral("正式\t感谢各位本周的付出。"), QStringLiteral("轻松\t这周辛苦啦，谢谢大家！")});
        else
            model().setOptionsPending(true);
        QQuickItem *target = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (target = item(qPrintable(control))) && target->isVisible(); }, 10'000));
        if (control == QLatin1String("phrasingRow"))
            target = target->property("button").value<QQuickItem *>();
        // The focus is the control's within the dialog, and nobody's on the screen.
        QVERIFY(target->hasFocus());
        QVERIFY(!target->hasActiveFocus());
        QCOMPARE(focusChanges.count(), 0);
        QVERIFY(!panel->isActive());
        QCOMPARE(activeWindow(), front);

        // The user comes (Alt+Tab, a click): the control has the focus, and shows it.
        panel->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(panel));
        QVERIFY(QTest::qWaitFor([&] { return target->hasActiveFocus(); }, 10'000));
        QVERIFY(target->property("visualFocus").toBool());
        QVERIFY(ringShowsInside(target));
        // Animations (0.3 s) have ended; the frame drawn then is the one kept.
        QTest::qWait(700);
        QVERIFY(panel->grabWindow().save(kShots + QStringLiteral("/") + overlay + QStringLiteral("-focus-on-arrival.png")));
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"connecting", "listening-transcript", "card", "phrasings", "notice-closed", "notice-exceeded", "toast"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void screenshots()
    {
        QFETCH(QString, name);
        if (name == QLatin1String("connecting")) {
            m_window->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_window->panel()));
        } else {
            QVERIFY(openListening());
        }
        if (name != QLatin1String("connecting")) {
            model().appendUser(QStringLiteral("帮我给团队写一句感谢"));
            model().appendAssistant(QStringLiteral("好的，这样说怎么样：谢谢大家这周的辛苦付出！"));
        }
        if (name == QLatin1String("card"))
            model().showCard(QStringLiteral("**谢谢大家**这周的辛苦付出！\n\n- 发布顺利\n- 没有加班"));
        if (name == QLatin1String("phrasings"))
            model().setOptions({QStringLiteral("正式\t感谢各位本周的付出。"), QStringLiteral("轻松\t这周辛苦啦，谢谢大家！")});
        if (name == QLatin1String("notice-closed"))
            model().setTurnQuota(VoiceDialogViewModel::TurnQuota{0, 0, false, true});
        if (name == QLatin1String("notice-exceeded"))
            model().setTurnQuota(VoiceDialogViewModel::TurnQuota{20, 20, true, false});
        if (name == QLatin1String("toast"))
            m_window->controller()->showToast(QStringLiteral("已请求发送，请确认目标应用"));
        // Animations (0.3 s) have ended; the frame drawn then is the one kept.
        QTest::qWait(700);
        const QImage shot = m_window->panel()->grabWindow();
        QVERIFY(!shot.isNull());
        QVERIFY(shot.save(kShots + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
};

VELOR_TEST(VoiceDialogWindowOnX11Test)
VELOR_TEST(VoiceDialogWindowOnX11Child)

#include "VoiceDialogWindowOnX11Test.moc"
