/*
 * Runs ClipboardObserver against a fake clock, clipboard, workspace and cloud library. A change is
 * noticed by a tick, by an application switch, by a question or by the clipboard's own notice; it
 * is then credited to the application in front, offered to the library and kept as a recent copy.
 * Tests move the fake clock, then compare the answer of recentCopyText() with the reason it
 * logged. The order of looking and recording matters throughout, since it decides which
 * application a copy belongs to.
 */
#include "delivery/ClipboardObserver.h"

#include "fakes/FakeClipboard.h"
#include "fakes/FakeClipboardCloud.h"
#include "fakes/FakeTime.h"
#include "fakes/FakeWorkspace.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QCoroTask>
#include <QtTest>

using namespace std::chrono_literals;
using namespace TestHelpers;
using Caret = ResultDestinations::Caret;

namespace {

// Process ids of the two applications: kA is in front when a Harness starts, and kB is the one
// switched to.
constexpr qint32 kA = 100;
constexpr qint32 kB = 200;

// A started observer with its fakes. Members are built in this order and destroyed in reverse, so
// the fake clock is in place before the observer exists, and the observer goes before the fakes it
// refers to.
struct Harness {
    FakeTimeScope time;
    FakeClipboard clipboard;
    FakeWorkspace workspace;
    FakeClipboardCloud cloud;
    LogCapture log;
    ClipboardObserver observer{clipboard, workspace, cloud};

    Harness()
    {
        // The library state and the front application are set before start(), so that the first
        // copy is already credited to kA.
        cloud.active = true;
        workspace.setFrontmost(RunningApplication{kA, QStringLiteral("Gedit"), QStringLiteral("gedit"), QStringLiteral("/usr/bin")});
        observer.start();
    }
    QString lastLine() const
    {
        // Empty when nothing was logged, which lets a test compare without checking for a line
        // first.
        const QStringList lines = log.tagged(QStringLiteral("MAC-TEXT recent copy"));
        return lines.isEmpty() ? QString() : lines.constLast();
    }
};

} // namespace

// Who made the last clipboard change, the recent copy a translation round may use, and what the
// clipboard library is offered.
class ClipboardObserverTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recentCopy_data()
    {
        QTest::addColumn<bool>("seenAtCopy");
        QTest::addColumn<int>("ageMs");
        QTest::addColumn<bool>("switchToB");
        QTest::addColumn<QString>("askedBy");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("line");

        // The question polls first: a copy not yet seen by a tick is found.
        QTest::newRow("0.2 s after the copy, before a tick") << false << 200 << false << "A" << true << "yes chars=5";
        // The switch polls before it records the new application.
        QTest::newRow("copied in A, switched to B within 0.3 s") << false << 300 << true << "B" << false
                                                                 << "no age=0ms sameApp=no own=no used=no";
        // The copy is still kA's after the switch: what counts is whether the asker made it, not
        // who is in front now.
        QTest::newRow("copied in A, asked by A after the switch") << false << 300 << true << "A" << true << "yes chars=5";
        // The limit is inclusive: 10,000 ms is still accepted, and the next row, one millisecond
        // older, is refused.
        QTest::newRow("exactly 10.0 s old") << true << 10'000 << false << "A" << true << "yes chars=5";
        // Ages are logged truncated to whole milliseconds.
        QTest::newRow("10.001 s old") << true << 10'001 << false << "A" << false << "no age=10000ms sameApp=yes own=no used=no";
    }
    void recentCopy()
    {
        QFETCH(bool, seenAtCopy);
        QFETCH(int, ageMs);
        QFETCH(bool, switchToB);
        QFETCH(QString, askedBy);
        QFETCH(bool, found);
        QFETCH(QString, line);
        Harness h;
        h.clipboard.setText(QStringLiteral("hello"));
        // Looking now starts the copy's age at the moment of copying. Rows that skip this stay
        // below the 500 ms tick, so the switch or the question is the first to see the copy, and
        // its age starts only there.
        if (seenAtCopy)
            h.observer.poll();
        h.time.advance(std::chrono::milliseconds(ageMs));
        if (switchToB)
            h.workspace.activate(RunningApplication{kB, QStringLiteral("Firefox"), QStringLiteral("firefox"), QStringLiteral("/usr/lib/firefox")});
        const std::optional<QString> text = h.observer.recentCopyText(Caret::unknown, askedBy == QLatin1String("A") ? kA : kB);
        QCOMPARE(text.has_value(), found);
        QCOMPARE(h.lastLine(), QStringLiteral("MAC-TEXT recent copy: ") + line);
    }

    void handedOutOnce()
    {
        Harness h;
        h.clipboard.setText(QStringLiteral("hello"));
        QCOMPARE(h.observer.recentCopyText(Caret::unknown, kA), std::optional<QString>("hello"));
        // The first answer uses the copy up; asking again with the same clipboard finds it marked
        // as used.
        QCOMPARE(h.observer.recentCopyText(Caret::unknown, kA), std::nullopt);
        QVERIFY(h.lastLine().endsWith(QLatin1String("used=yes")));
    }

    void knownCaretAsksNothing()
    {
        Harness h;
        h.clipboard.setText(QStringLiteral("hello"));
        // Both of these carets are settled answers, so each call returns before it looks at the
        // clipboard or logs a line.
        QCOMPARE(h.observer.recentCopyText(Caret::writable, kA), std::nullopt);
        QCOMPARE(h.observer.recentCopyText(Caret::none, kA), std::nullopt);
        QVERIFY(h.log.tagged(QStringLiteral("MAC-TEXT")).isEmpty());
        QVERIFY(!h.observer.change()); // not even polled
    }

    void ownCopiesAreNeverOffered()
    {
        Harness h;
        h.observer.copyText(QStringLiteral("ours"));
        // Long enough for a tick to pass over our own copy, which must not be offered to the
        // library then either.
        h.time.advance(600ms);
        QCOMPARE(h.clipboard.text(), QStringLiteral("ours"));
        QCOMPARE(h.observer.recentCopyText(Caret::unknown, kA), std::nullopt);
        QVERIFY(h.lastLine().contains(QLatin1String("own=yes")));
        QVERIFY(h.cloud.captures.isEmpty());
    }

    void contentsOfferedToTheLibrary_data()
    {
        QTest::addColumn<QList<FakeClipboard::Entry>>("contents");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QStringList>("captured");
        QTest::addColumn<bool>("recent");

        QTest::newRow("a text") << QList<FakeClipboard::Entry>{{"UTF8_STRING", "copied"}} << true << QStringList{"copied"} << true;
        // The two uses are independent: with the library off nothing is captured, yet the text
        // still serves as a recent copy.
        QTest::newRow("library off: not read") << QList<FakeClipboard::Entry>{{"UTF8_STRING", "copied"}} << false << QStringList{} << true;
        // The hint entry beside the text bars both uses, the library as well as the recent copy.
        QTest::newRow("marked secret") << QList<FakeClipboard::Entry>{{"UTF8_STRING", "pw"}, {"x-kde-passwordManagerHint", "secret"}}
                                       << true << QStringList{} << false;
        // Too long for a recent copy, but the library still takes it whole.
        const QByteArray long1001(1001, 'x');
        QTest::newRow("1,001 scalars: library only") << QList<FakeClipboard::Entry>{{"UTF8_STRING", long1001}} << true
                                                     << QStringList{QString::fromLatin1(long1001)} << false;
    }
    void contentsOfferedToTheLibrary()
    {
        QFETCH(QList<FakeClipboard::Entry>, contents);
        QFETCH(bool, active);
        QFETCH(QStringList, captured);
        QFETCH(bool, recent);
        Harness h;
        // The observer has already started with the library on, so switching it off here works
        // only because the state is asked for when a change is handled.
        h.cloud.active = active;
        h.clipboard.set(contents);
        h.time.advance(500ms); // one tick
        QCOMPARE(h.cloud.captured(), captured);
        QCOMPARE(h.observer.recentCopyText(Caret::unknown, kA).has_value(), recent);
        // The refused rows share one log line that lists the possible reasons without telling
        // which one held.
        if (!recent)
            QCOMPARE(h.lastLine(), QStringLiteral("MAC-TEXT recent copy: no (not usable text: sensitive / remote / empty / too long)"));
    }

    // The observer's counts continue above the count the library recorded, in every run.
    void countsContinueAboveTheRecordedOne()
    {
        FakeTimeScope time;
        FakeClipboard clipboard;
        FakeWorkspace workspace;
        FakeClipboardCloud cloud;
        cloud.active = true;
        // With 41 recorded, the observer starts at 42, and the next copy is 43. Starting again
        // from the clipboard's own count could repeat a number the library already knows.
        cloud.recorded = 41;
        clipboard.setText(QStringLiteral("before the start"));
        ClipboardObserver observer{clipboard, workspace, cloud};
        observer.start();
        QCOMPARE(observer.changeCount(), 42);
        clipboard.setText(QStringLiteral("copied"));
        time.advance(500ms);
        // Only the copy made after the start is captured; the text that was already there moves no
        // capture.
        QCOMPARE(cloud.captures.size(), 1);
        QCOMPARE(cloud.captures.constFirst().changeCount, 43);
        QCOMPARE(observer.changeCount(), 43);
    }

    // A clipboard that tells of its changes is not looked at on a timer: a copy is read once it is
    // told (on the clipboard's thread; read on ours), and nothing runs while nothing is copied.
    void aClipboardThatTellsItsChangesIsNotPolled()
    {
        FakeTimeScope time;
        FakeClipboard clipboard;
        clipboard.tellsChanges = true;
        FakeWorkspace workspace;
        FakeClipboardCloud cloud;
        cloud.active = true;
        workspace.setFrontmost(RunningApplication{kA, QStringLiteral("Gedit"), QStringLiteral("gedit"), QStringLiteral("/usr/bin")});
        {
            // The inner block ends the observer while the clipboard still lives, so the check
            // after it can see that the notice was taken back.
            ClipboardObserver observer{clipboard, workspace, cloud};
            const int pending = time.scheduler.pendingCount();
            observer.start();
            // No new entry in the scheduler means that start() set no polling timer.
            QCOMPARE(time.scheduler.pendingCount(), pending);
            clipboard.setText(QStringLiteral("copied"));
            QVERIFY(cloud.captures.isEmpty());
            // The notice was posted to the observer, so nothing is captured until its queued call
            // is delivered. Doing that by hand stands in for the event loop.
            QCoreApplication::sendPostedEvents(&observer, QEvent::MetaCall);
            QCOMPARE(cloud.captured(), QStringList{QStringLiteral("copied")});
            QCOMPARE(observer.recentCopyText(Caret::unknown, kA), std::optional<QString>(QStringLiteral("copied")));
        }
        QVERIFY(!clipboard.changed); // the observer stopped the notices as it went
    }

    void startOnce()
    {
        Harness h; // started once already
        const int pending = h.time.scheduler.pendingCount();
        h.observer.start();
        // A second start() must add no second timer, and the sync count below shows that it does
        // not sync the library again.
        QCOMPARE(h.time.scheduler.pendingCount(), pending);
        QCOMPARE(h.cloud.syncs, 1);
        // One activation observer: the switch is recorded once.
        h.clipboard.setText(QStringLiteral("x"));
        h.workspace.activate(RunningApplication{kB, {}, QStringLiteral("b"), {}});
        // The switch looks at the clipboard before it records kB, so the change keeps kA as its
        // application while the observer already reports kB in front. A second activation observer
        // would look again after that.
        QCOMPARE(h.observer.change()->frontmostPID, std::optional<qint32>(kA));
        QCOMPARE(h.observer.frontmostPID(), std::optional<qint32>(kB));
    }

    // The copy probe's synthetic copy is our doing even when a tick falls inside it.
    void heldChangesAreOwn()
    {
        Harness h;
        h.observer.holdOwnChanges(true);
        h.clipboard.setText(QStringLiteral("the host's selection"));
        h.time.advance(500ms);
        // The hold ends only after the tick has seen the change. The mark was set when the change
        // was noticed, so it must outlast the hold.
        h.observer.holdOwnChanges(false);
        QVERIFY(h.observer.change()->byVelor);
        QVERIFY(h.cloud.captures.isEmpty());
        QCOMPARE(h.observer.recentCopyText(Caret::unknown, kA), std::nullopt);
    }

    void browserTitle()
    {
        Harness h;
        const RunningApplication firefox{kB, QStringLiteral("firefox-esr"), QStringLiteral("firefox-esr"), QStringLiteral("/usr/lib/firefox-esr")};
        h.workspace.setFrontmost(firefox);
        // Two spaces, 250 letters, then a space and a newline. The expected 200 letters show that
        // trimming comes before the cut: cutting first would spend two places on the leading
        // spaces and leave 198.
        h.workspace.title = QStringLiteral("  ") + QString(250, u'x') + QStringLiteral(" \n");
        std::optional<QString> title = runTask(h.observer.frontmostBrowserTitle(firefox));
        QCOMPARE(title, std::optional<QString>(QString(200, u'x')));
        // A Chromium build the table does not name.
        const RunningApplication other{kB, QStringLiteral("Thorium"), QStringLiteral("thorium"), QStringLiteral("/opt/thorium")};
        // Firefox is still in front with its title set, so the empty answer comes from the
        // application passed in and not from a missing title.
        QCOMPARE(runTask(h.observer.frontmostBrowserTitle(other)), std::nullopt);
        QCOMPARE(runTask(h.observer.frontmostBrowserTitle(std::nullopt)), std::nullopt);
    }
};

VELOR_TEST(ClipboardObserverTest)
#include "ClipboardObserverTest.moc"
