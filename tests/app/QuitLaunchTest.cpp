// Quitting the real `velor` program (tests/support LaunchedVelor) while its main window is still
// making views: signed in, on the history page of sixty entries, the list is scrolled and the
// program is told to quit (SIGTERM) at once, while the list makes the rows beyond its edge between
// frames. The program ends with status 0 and its QML engine warns of no view left half made. A
// quit comes at a different moment of that work each round; without the window finishing its
// views before it goes, about every other round warned. A quit held up (its display stops
// answering) ends at the quit's deadline, counted from the request; asked again meanwhile, the
// program ends at once. The tray's quit after every page was opened warns of nothing either, History
// gone through as a user does: its list turned with the wheel and left for the next page while it
// still made the rows it turned to.

#include "history/InteractionLog.h"
#include "platform/system/QuitDeadline.h"
#include "support/LaunchedVelor.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>

namespace {

// The status menu's quit is its last entry.
constexpr int kQuitEntryFromTheEnd = 1;
constexpr quint32 kFrameRole = 23; // ATSPI_ROLE_FRAME: the main window's frame
// How often the tray's quit test goes through History before it quits.
constexpr int kHistoryVisits = 10;
// What the ending of a program past its deadline may take beyond it on a loaded machine.
constexpr int kEndingSlackMs = 20'000;

// Whether a signal sent to process `pid` is still waiting for a thread of it to take it.
bool signalPending(qint64 pid, int number)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("ShdPnd:") || line.startsWith("SigPnd:")) {
            bool ok = false;
            const quint64 mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            if (ok && (mask & (quint64(1) << (number - 1))))
                return true;
        }
    }
    return false;
}

} // namespace

class QuitLaunchTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LaunchedVelor> m_velor;

private Q_SLOTS:
    void initTestCase()
    {
        m_velor = std::make_unique<LaunchedVelor>();
        if (!m_velor->skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("QUIT LAUNCH TEST SKIPPED: ") + m_velor->skipReason()));
        QVERIFY2(m_velor->failure().isEmpty(), qPrintable(m_velor->failure()));
        QList<InteractionLog> planted;
        const double now = double(QDateTime::currentMSecsSinceEpoch());
        for (int i = 1; i <= 60; ++i) {
            InteractionLog log;
            log.id = i;
            log.kind = InteractionKind::dictate;
            log.createdAt = now - i * 3'600'000.0;
            log.outputText = QStringLiteral("第 %1 条听写，长到占满一行的一段话。").arg(i);
            log.status = QStringLiteral("ok");
            planted.append(log);
        }
        QVERIFY(m_velor->plantHistory(planted));
        // A tray on the program's display, before it starts, for its status menu.
        m_velor->startTray();
        m_velor->presetReturningUser();
        QVERIFY2(m_velor->start(), m_velor->output().constData());
        QVERIFY2(m_velor->signInWithEmailCode(), qPrintable(m_velor->lastScreen() + m_velor->output().right(4000)));
    }

    void cleanupTestCase() { m_velor.reset(); }

    void quitsWithNoViewHalfMade()
    {
        for (int round = 0; round < 4; ++round) {
            if (round > 0)
                QVERIFY2(m_velor->start(), m_velor->output().right(4000).constData());
            QVERIFY2(m_velor->click(QStringLiteral("历史")), qPrintable(m_velor->lastScreen()));
            // The wheel over the list, a few steps more each round.
            std::optional<LaunchedVelor::Shown> frame;
            for (const LaunchedVelor::Shown &element : m_velor->shownElements()) {
                if (element.role == kFrameRole && element.name == QLatin1String("Velor"))
                    frame = element;
            }
            QVERIFY(frame);
            const QPoint middle = frame->extents.center();
            QVERIFY(m_velor->x().xdotool({QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y()),
                                          QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(1 + 2 * round),
                                          QStringLiteral("5")}));
            const qsizetype from = m_velor->output().size();
            QVERIFY(m_velor->stop());
            const QByteArray run = m_velor->output().mid(from);
            QVERIFY2(run.contains("MAC-QUIT status=0"), run.right(4000).constData());
            QVERIFY2(!run.contains("in the process of being created"), qPrintable(QStringLiteral("round %1:\n").arg(round) + QString::fromUtf8(run.right(4000))));
        }
    }

    // Every page of the main window opened, then the tray's quit: the program ends with status 0,
    // and nothing of its views warns as it goes.
    void aQuitFromTheTrayAfterEveryPageWarnsOfNothing()
    {
        if (!m_velor->hasTray())
            QSKIP("QUIT LAUNCH TEST SKIPPED: no tray program (trayer) for the status menu");
        QVERIFY(m_velor->stop()); // a test before that failed may have left it running
        QVERIFY2(m_velor->start(), m_velor->output().right(4000).constData());
        const auto shown = [](const QList<LaunchedVelor::Shown> &elements, const QString &page) {
            return std::any_of(elements.begin(), elements.end(), [&](const LaunchedVelor::Shown &element) {
                return element.name == page && element.role != LaunchedVelor::kPushButton && !element.extents.isEmpty();
            });
        };
        const auto shows = [&](const QString &page) {
            return m_velor->waitForScreen([&](const QList<LaunchedVelor::Shown> &elements) { return shown(elements, page); });
        };
        // A page over the content closes with Escape.
        const auto closes = [&](const QString &page) {
            return m_velor->x().xdotool({QStringLiteral("key"), QStringLiteral("Escape")})
                   && m_velor->waitForScreen([&](const QList<LaunchedVelor::Shown> &elements) { return !shown(elements, page); });
        };
        // History as a user goes through it: opened from the sidebar, its list turned on with the
        // wheel, and the library's row clicked while the list still makes the rows it turned to.
        // A row the page took with it half made was counted as being made to the end, and the
        // engine warned of it at quit (after about every other visit in the sanitised build).
        for (int visit = 0; visit < kHistoryVisits; ++visit) {
            QVERIFY2(m_velor->click(QStringLiteral("历史")), qPrintable(m_velor->lastScreen()));
            QVERIFY2(shows(QStringLiteral("历史")), qPrintable(m_velor->lastScreen()));
            const QList<LaunchedVelor::Shown> elements = m_velor->shownElements();
            const auto frame = std::find_if(elements.begin(), elements.end(), [](const LaunchedVelor::Shown &element) {
                return element.role == kFrameRole && element.name == QLatin1String("Velor");
            });
            const std::optional<LaunchedVelor::Shown> library = LaunchedVelor::button(elements, QStringLiteral("资料"));
            QVERIFY2(frame != elements.end() && library, qPrintable(m_velor->lastScreen()));
            const QPoint list = frame->extents.center() + QPoint(0, 100);
            const QPoint next = library->extents.center();
            QVERIFY(m_velor->x().xdotool({ QStringLiteral("mousemove"), QString::number(list.x()),
                QString::number(list.y()), QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("4"),
                QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("5"), QStringLiteral("mousemove"),
                QString::number(next.x()), QString::number(next.y()), QStringLiteral("click"), QStringLiteral("1") }));
            QVERIFY2(shows(QStringLiteral("资料")), qPrintable(m_velor->lastScreen()));
        }
        for (const QString &page : { QStringLiteral("我的"), QStringLiteral("首页") }) {
            QVERIFY2(m_velor->click(page), qPrintable(page + QLatin1Char('\n') + m_velor->lastScreen()));
            QVERIFY2(shows(page), qPrintable(page + QLatin1Char('\n') + m_velor->lastScreen()));
        }
        // The account's own pages, over the account page, and the pages over the content:
        // settings, notifications, help and feedback.
        const std::pair<QString, QString> overlays[] = {
            {QStringLiteral("打开个人资料"), QStringLiteral("个人资料")}, {QStringLiteral("打开我的邀请码"), QStringLiteral("邀请好友")},
            {QStringLiteral("打开我的灵魂"), QStringLiteral("我的灵魂")},   {QStringLiteral("打开我的技能"), QStringLiteral("技能")},
            {QStringLiteral("设置"), QStringLiteral("设置")},              {QStringLiteral("通知公告"), QStringLiteral("通知公告")},
            {QStringLiteral("帮助与反馈"), QStringLiteral("帮助与反馈")}};
        QVERIFY2(m_velor->click(QStringLiteral("我的")), qPrintable(m_velor->lastScreen()));
        for (const auto &[button, page] : overlays) {
            QVERIFY2(m_velor->click(button), qPrintable(button + QLatin1Char('\n') + m_velor->lastScreen()));
            QVERIFY2(shows(page), qPrintable(page + QLatin1Char('\n') + m_velor->lastScreen()));
            QVERIFY2(closes(page), qPrintable(page + QLatin1Char('\n') + m_velor->lastScreen()));
        }
        const qsizetype from = m_velor->output().size();
        QVERIFY2(m_velor->pickFromStatusMenu(kQuitEntryFromTheEnd), qPrintable(m_velor->failure()));
        QVERIFY(m_velor->process().waitForFinished(LaunchedVelor::kTimeoutMs));
        m_velor->readOutput();
        const QByteArray run = m_velor->output().mid(from);
        QVERIFY2(run.contains("MAC-QUIT status=0"), run.right(4000).constData());
        QCOMPARE(m_velor->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_velor->process().exitCode(), 0);
        QByteArrayList warnings;
        for (const QByteArray &line : run.split('\n')) {
            if (line.contains("in the process of being created") || line.contains("qrc:/") || line.contains(".qml")
                || line.contains("Binding loop") || line.contains("QQmlEngine"))
                warnings << line;
        }
        QVERIFY2(warnings.isEmpty(), warnings.join('\n').constData());
    }

    // The program is asked to quit while its display does not answer (the X server is stopped), so
    // its quit cannot finish: it ends at the quit's deadline after the request, with the line that
    // says so. Asked once more meanwhile (the user's second Ctrl+C), it ends at once, as the signal
    // ends a program.
    void aQuitHeldUpEndsInItsBound_data()
    {
        QTest::addColumn<bool>("askedAgain");
        QTest::newRow("once") << false;
        QTest::newRow("asked again") << true;
    }
    void aQuitHeldUpEndsInItsBound()
    {
        QFETCH(bool, askedAgain);
        QVERIFY(m_velor->stop()); // a test before that failed may have left it running
        QVERIFY2(m_velor->start(), m_velor->output().right(4000).constData());
        const qint64 server = m_velor->x().serverProcessId();
        const qint64 program = m_velor->process().processId();
        QVERIFY(server > 0 && program > 0);
        QVERIFY(::kill(pid_t(server), SIGSTOP) == 0);
        const auto answering = qScopeGuard([server] { ::kill(pid_t(server), SIGCONT); });
        const qsizetype from = m_velor->output().size();
        QElapsedTimer quitting;
        quitting.start();
        QVERIFY(::kill(pid_t(program), SIGTERM) == 0);
        if (askedAgain) {
            // Taken by the program before the second comes (two at once would be one).
            QVERIFY(TestHelpers::waitForValue([&] { return signalPending(program, SIGTERM); }, false) == false);
            QVERIFY(::kill(pid_t(program), SIGTERM) == 0);
        }
        const bool ended = m_velor->process().waitForFinished(int(QuitDeadline::kQuitBound.count()) + kEndingSlackMs);
        const qint64 took = quitting.elapsed();
        m_velor->readOutput();
        const QByteArray run = m_velor->output().mid(from);
        QVERIFY2(ended, run.right(4000).constData());
        qInfo("the quit took %lld ms", took);
        if (askedAgain) {
            QCOMPARE(m_velor->process().exitStatus(), QProcess::CrashExit);
            QCOMPARE(m_velor->process().exitCode(), SIGTERM);
            QVERIFY2(!run.contains("passed its deadline"), run.right(4000).constData());
        } else {
            QCOMPARE(m_velor->process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(m_velor->process().exitCode(), EXIT_FAILURE);
            QVERIFY2(run.contains("quit: the quit passed its deadline, ending now"), run.right(4000).constData());
            QVERIFY(took >= QuitDeadline::kQuitBound.count());
        }
    }
};

VELOR_TEST(QuitLaunchTest)
#include "QuitLaunchTest.moc"
