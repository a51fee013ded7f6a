// What a screen reader hears of the HUD while the user dictates and asks into the GTK window they
// work in: the real program on the dictation road (tests/support DictationRoad) and a listener of
// its accessibility bus as a screen reader has it (no screen reader needed). A dictation that fails
// (the service's 500, a dropped connection, nothing heard) tells its notice once, with its text and
// where the recording is; an ask whose answer shows on the card tells the card once, with its text;
// the GTK window stays active all along, the program reports no focus, and Escape closes the card.

#include "core/Json.h"
#include "support/AccessibilityEvents.h"
#include "support/DictationRoad.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <algorithm>
#include <memory>

class HUDAnnouncementsLaunchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DictationRoad> m_road;

    QByteArray tail() const { return m_road->output().right(4000); }
    qint64 activePid() const
    {
        const QByteArray pid = m_road->runOnDisplay(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid")});
        return pid.trimmed().toLongLong();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_road = std::make_unique<DictationRoad>();
        const bool started = m_road->start();
        if (!started && !m_road->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("HUD ANNOUNCEMENTS LAUNCH TEST SKIPPED: ") + m_road->skipReason()));
        QVERIFY2(started, qPrintable(m_road->failure()));
    }
    void cleanupTestCase() { m_road.reset(); }

    void aRoundIsToldOnce_data()
    {
        QTest::addColumn<QString>("round");
        QTest::addColumn<QString>("told");
        QTest::newRow("the service fails") << "500" << "现在使用的人比较多，请稍等几秒再试。已录的内容存在历史里。";
        QTest::newRow("the connection drops") << "drop" << "网络连接不佳，已录的内容存在历史里";
        QTest::newRow("nothing heard") << "empty" << "没听清，请再说一次";
        QTest::newRow("an ask answered on the card") << "ask" << "说说卡片：今天晴，适合出门。按 Esc 关闭，之后可在历史里找到。";
    }
    void aRoundIsToldOnce()
    {
        QFETCH(QString, round);
        QFETCH(QString, told);
        const bool asks = round == QLatin1String("ask");
        if (round == QLatin1String("500"))
            m_road->backend().respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"status", 500}});
        else if (round == QLatin1String("drop"))
            m_road->backend().respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"drop", true}});
        else if (round == QLatin1String("empty"))
            m_road->backend().respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"json", {{"text", ""}}}});
        if (asks) {
            // An ask first offers the field's text as a spoken edit: the server finds none.
            m_road->backend().respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"json", {{"text", ""}, {"notEdit", 1}}}});
            m_road->backend().respond(QStringLiteral("POST"), QStringLiteral("/ask"),
                                      FakeBackend::eventStream({{"transcription", {{"text", "今天天气怎么样"}, {"presentInHud", true}}},
                                                                {"answer", {{"text", "**今天晴**，适合出门。"}}}}));
        }
        QCOMPARE(m_road->host().command(QStringLiteral("set entry \"\"")), QStringLiteral("ok"));
        QCOMPARE(m_road->host().command(QStringLiteral("focus entry")), QStringLiteral("ok"));
        const qint64 host = m_road->host().pid;
        QCOMPARE(TestHelpers::waitForValue([this] { return activePid(); }, host), host);

        AccessibilityEvents events(m_road->velor().accessibilityBusAddress());
        QVERIFY(events.listen());
        const std::optional<DictationRoad::Hold> hold
            = m_road->speakHeld(asks ? QStringList{DictationRoad::kRightControl, DictationRoad::kSpace} : QStringList{DictationRoad::kRightControl});
        QVERIFY2(hold, tail().constData());
        const std::optional<AccessibilityEvents::Event> notice = events.waitFor(0, [&](const AccessibilityEvents::Event &e) {
            return e.role == AccessibilityEvents::kNotification && e.state == QLatin1String("showing") && e.detail == 1 && e.name == told;
        });
        QVERIFY2(notice, qPrintable(events.describe() + QLatin1Char('\n') + QString::fromUtf8(tail())));
        // Told alone, in a window named Velor.
        QCOMPARE(notice->heard(), told);
        QCOMPARE(notice->windowName, QStringLiteral("Velor"));
        const QString velor = notice->sender;

        // The round is over (a card is dismissed with Escape from the GTK window); whatever it
        // told has reached the bus by the time the session is idle and the HUD closed.
        QVERIFY2(m_road->velor().waitForOutputAfter(hold->logFrom, "FN-TRACE session state=idle"), tail().constData());
        if (asks) {
            QVERIFY(m_road->press(QStringLiteral("Escape")));
            QVERIFY2(QTest::qWaitFor([&] { return m_road->shownPanels().isEmpty(); }, LaunchedVelor::kTimeoutMs), "the card stayed");
        } else {
            QVERIFY2(m_road->velor().waitForOutputAfter(hold->logFrom, "hud capsule closed"), tail().constData());
        }
        const QList<AccessibilityEvents::Event> since = events.since(0);
        const auto fromVelor = [&](const auto &match) {
            return std::count_if(since.begin(), since.end(), [&](const AccessibilityEvents::Event &e) { return e.sender == velor && match(e); });
        };
        QVERIFY2(fromVelor([](const AccessibilityEvents::Event &e) {
                     return e.role == AccessibilityEvents::kNotification && e.state == QLatin1String("showing") && e.detail == 1;
                 }) == 1,
                 qPrintable(events.describe()));
        QVERIFY2(fromVelor([](const AccessibilityEvents::Event &e) { return e.isFocus(); }) == 0, qPrintable(events.describe()));
        QCOMPARE(activePid(), host);
        QCOMPARE(m_road->host().text(QStringLiteral("entry")), QString());
    }
};

VELOR_TEST(HUDAnnouncementsLaunchTest)

#include "HUDAnnouncementsLaunchTest.moc"
