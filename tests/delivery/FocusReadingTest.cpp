/*
 * Checks how the text around the caret is read from a focused accessibility element, and what
 * happens when the element is slow, secure, not text or answers with nonsense. Most tests put one
 * fake node in focus, call AXFocusReading::read with a limit of 800 and look at the window, the
 * fallback value and the reason for giving up. The number of calls is checked as well, since each
 * one is a request to the host and uses up the time budget. The last test covers
 * DictateObservationTarget, which reads one remembered field again later and tells a busy host
 * from an unreadable field.
 */
#include "delivery/AXFocusReading.h"
#include "delivery/DictateObservationTarget.h"

#include "fakes/FakeAccessibility.h"
#include "fakes/FakeTime.h"
#include "fakes/FakeWorkspace.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <cmath>

namespace {

using Node = FakeAccessibility::Node;

// The selection is a location and a length, so a length of 0 is a caret: {4, 0} stands between the
// fourth and fifth characters.
Node textField(const QString &text, AccessibilityRange selection)
{
    Node node;
    node.role = QStringLiteral("AXTextField");
    node.text = text;
    node.selection = selection;
    return node;
}

} // namespace

// Reading the focused element within its budget: the window around the caret, the give-ups and
// the fields that are never read.
class FocusReadingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void caretAtStart()
    {
        FakeTimeScope time;
        FakeAccessibility ax;
        ax.setFocused(ax.add(textField(QStringLiteral("hello"), {0, 0})));
        const AXFocusReading reading = AXFocusReading::read(ax, false, 800);
        QVERIFY(reading.around);
        QCOMPARE(reading.around->before, QString());
        QCOMPARE(reading.around->after, QStringLiteral("hello"));
        QVERIFY(!reading.value); // a window was read: no fallback to the whole value
        // focus, role, subrole, range, count, after: no read for the empty before.
        QCOMPARE(reading.calls, qint64(6));
    }

    // Five calls are focus, role, subrole, range and count. A count of zero already settles both
    // sides, and the result is a window with two empty texts, which is not the same as having no
    // window.
    void emptyField()
    {
        FakeTimeScope time;
        FakeAccessibility ax;
        ax.setFocused(ax.add(textField(QString(), {0, 0})));
        const AXFocusReading reading = AXFocusReading::read(ax, false, 800);
        QCOMPARE(reading.around, (CursorTextWindow{}));
        QCOMPARE(reading.calls, qint64(5)); // no range read at all
    }

    // With no character count the end of the text has to be searched for, and here every range
    // read fails. No window can be built then, so the whole value is read instead.
    void noCountAndFailingAfterReads()
    {
        FakeTimeScope time;
        FakeAccessibility ax;
        Node node = textField(QStringLiteral("abc"), {0, 0});
        node.offersCharacterCount = false;
        node.stringForRange = [](qint64, qint64) { return std::optional<QString>(); };
        ax.setFocused(ax.add(node));
        const AXFocusReading reading = AXFocusReading::read(ax, false, 800);
        QVERIFY(!reading.around);
        // log2(800) is about 9.64, cut to 9, so 11 calls are allowed beyond the first five: 16 in
        // all, far from trying each length.
        QCOMPARE(reading.value, QStringLiteral("abc")); // the fallback source of context
        // Bisection: at most log2(limit) + 2 range reads.
        QVERIFY(reading.calls - 5 <= qint64(std::log2(800.0)) + 2);
    }

    // The caret at 50 is within the limit of 800, so the text before it is read from location 0
    // and not from a negative one. After it, 60 − 50 = 10 characters are asked for instead of 800.
    void beforeFromZeroWhenCaretWithinLimit()
    {
        FakeTimeScope time;
        FakeAccessibility ax;
        QList<AccessibilityRange> reads;
        Node node = textField(QString(60, QLatin1Char('x')), {50, 0});
        // Keeps the recorded list intact whichever thread the reads are made from.
        std::mutex lock;
        node.stringForRange = [&](qint64 location, qint64 length) {
            std::lock_guard guard(lock);
            reads.append({location, length});
            return std::optional<QString>(QString(int(length), QLatin1Char('x')));
        };
        ax.setFocused(ax.add(node));
        const AXFocusReading reading = AXFocusReading::read(ax, true, 800);
        QVERIFY(reading.around);
        QCOMPARE(reads.first(), (AccessibilityRange{0, 50}));
        QCOMPARE(reads.last(), (AccessibilityRange{50, 10})); // bounded by the character count
    }

    // Without a count, a range reaching past the end fails as a whole, so the read has to narrow
    // down to the longest length that works. The caret at 7 is just after the bar, and of up to
    // 800 characters the search must find exactly the 10 of "after text".
    void longestReadablePrefix()
    {
        FakeTimeScope time;
        FakeAccessibility ax;
        Node node = textField(QStringLiteral("before|after text"), {7, 0});
        node.offersCharacterCount = false;
        node.failsPastEnd = true;
        ax.setFocused(ax.add(node));
        const AXFocusReading reading = AXFocusReading::read(ax, false, 800);
        QVERIFY(reading.around);
        QCOMPARE(reading.around->before, QStringLiteral("before|"));
        QCOMPARE(reading.around->after, QStringLiteral("after text"));
        // The allowance is one call higher than for a caret at the start, because the text before
        // the caret is read too.
        QVERIFY(reading.calls - 6 <= qint64(std::log2(800.0)) + 2);
    }

    void timeoutHalfWay()
    {
        FakeTimeScope time;
        FakeAccessibility ax;
        ax.setFocused(ax.add(textField(QStringLiteral("some text here"), {4, 0})));
        // Six calls are answered: focus, role, subrole, range, count and the text before the
        // caret. The seventh times out, and the half already read is thrown away, so a partial
        // window never passes for a whole one.
        ax.timeOutAfter(6); // the before text is read, the after read times out
        TestHelpers::LogCapture log;
        const AXFocusReading reading = AXFocusReading::read(ax, false, 800);
        QCOMPARE(reading.gaveUp, AXReadBudget::GiveUp::timedOut);
        QVERIFY(!reading.around);
        QVERIFY(!reading.value);
        QCOMPARE(reading.calls, qint64(7)); // nothing called after the time-out
        // The elapsed time is 0 ms because nothing moves the fake clock; the time-out is the
        // host's answer, not a measured delay.
        QVERIFY(log.contains(QStringLiteral("MAC-TEXT ax gave up reason=timeout calls=7 elapsed=0ms → treat as unreadable")));
    }

    // Each call succeeds here, and it is their sum that is too much. The budget is checked before
    // a call is made, so the call that would exceed it is not counted.
    void overBudget()
    {
        FakeTimeScope time;
        FakeAccessibility ax;
        ax.setFocused(ax.add(textField(QStringLiteral("text"), {2, 0})));
        ax.setOnCall([&](const QString &) { time.clock.advance(std::chrono::milliseconds(200)); });
        const AXFocusReading reading = AXFocusReading::read(ax, false, 800);
        QCOMPARE(reading.gaveUp, AXReadBudget::GiveUp::overBudget);
        QCOMPARE(reading.calls, qint64(3)); // 0, 200, 400 ms: the fourth finds 600 ms used
        QVERIFY(!reading.around);
    }

    void unresponsiveWithoutElement_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<bool>("timesOut");
        QTest::addColumn<bool>("unresponsive");
        // "Unresponsive" needs both a time-out and at least 200 ms spent on it. The other two rows
        // each miss one half: 199 ms is too short, and 400 ms without a time-out is only a slow
        // answer that nothing is focused.
        QTest::newRow("timed out after 200 ms") << 200 << true << true;
        QTest::newRow("timed out after 199 ms") << 199 << true << false;
        QTest::newRow("nothing focused, slowly") << 400 << false << false;
    }
    void unresponsiveWithoutElement()
    {
        QFETCH(int, ms);
        QFETCH(bool, timesOut);
        QFETCH(bool, unresponsive);
        FakeTimeScope time;
        FakeAccessibility ax;
        if (timesOut) {
            ax.setFocused(ax.add(textField(QStringLiteral("x"), {0, 0})));
            // Already the first call, the one for the focused element, times out, so the reading
            // has no element to show.
            ax.timeOutAfter(0);
        }
        ax.setOnCall([&](const QString &) { time.clock.advance(std::chrono::milliseconds(ms)); });
        const AXFocusReading reading = AXFocusReading::read(ax, false, 800);
        QVERIFY(!reading.element);
        QCOMPARE(reading.unresponsive, unresponsive);
    }

    // Reading stops after focus, role and subrole, so none of the field's text is ever requested.
    // The role alone looks like an ordinary text field; the subrole is what rules it out.
    void secureField()
    {
        FakeTimeScope time;
        FakeAccessibility ax;
        Node node = textField(QStringLiteral("hunter2"), {7, 0});
        node.subrole = QStringLiteral("AXSecureTextField");
        ax.setFocused(ax.add(node));
        const AXFocusReading reading = AXFocusReading::read(ax, true, 800);
        QVERIFY(reading.element);
        QCOMPARE(reading.role, QStringLiteral("AXTextField"));
        QCOMPARE(reading.subrole, QStringLiteral("AXSecureTextField"));
        QCOMPARE(reading.pid, 4242);
        QVERIFY(!reading.selectedText && !reading.range && !reading.around && !reading.value);
        QCOMPARE(reading.calls, qint64(3));
        QVERIFY(reading.isSecure() && !reading.isTextLike());
    }

    // An element that is not text is still reported, so the caller knows what has the focus, but
    // it yields no range, window or value.
    void button()
    {
        FakeTimeScope time;
        FakeAccessibility ax;
        Node node;
        node.role = QStringLiteral("AXButton");
        node.hasText = false;
        node.selection.reset();
        ax.setFocused(ax.add(node));
        const AXFocusReading reading = AXFocusReading::read(ax, true, 800);
        QVERIFY(reading.element);
        QVERIFY(!reading.isTextLike());
        QVERIFY(!reading.around && !reading.value && !reading.range);
    }

    // An emoji takes two UTF-16 units, and a range boundary can fall between them. The half left
    // at the outer edge of each side is removed: the stray second unit before "ab" and the stray
    // first unit after "cd".
    void brokenSurrogates()
    {
        FakeTimeScope time;
        FakeAccessibility ax;
        Node node = textField(QStringLiteral("0123456789"), {5, 0});
        const QString emoji = QStringLiteral("😀");
        node.stringForRange = [emoji](qint64 location, qint64) {
            // The cut falls inside an emoji on both sides.
            return std::optional<QString>(location == 0 ? QString(emoji.at(1)) + QStringLiteral("ab")
                                                        : QStringLiteral("cd") + QString(emoji.at(0)));
        };
        ax.setFocused(ax.add(node));
        const AXFocusReading reading = AXFocusReading::read(ax, false, 800);
        QVERIFY(reading.around);
        QCOMPARE(reading.around->before, QStringLiteral("ab"));
        QCOMPARE(reading.around->after, QStringLiteral("cd"));
        QCOMPARE(trimmingBrokenLeadingEdge(QStringLiteral("\uFFFDx")), QStringLiteral("x"));
        QCOMPARE(trimmingBrokenTrailingEdge(QStringLiteral("x\uFFFD")), QStringLiteral("x"));
        // A complete pair at the edge must stay, so trimming may not simply drop every surrogate
        // it meets.
        QCOMPARE(trimmingBrokenLeadingEdge(emoji), emoji);
    }

    void rangesFromAnotherProcess_data()
    {
        QTest::addColumn<qint64>("location");
        QTest::addColumn<qint64>("length");
        QTest::newRow("negative location") << qint64(-1) << qint64(0);
        QTest::newRow("negative length") << qint64(0) << qint64(-5);
        // Location and length each fit in 32 bits, but the end, 0x7FFFFFFF + 1, does not. The sum
        // has to be checked, not just the two numbers.
        QTest::newRow("past 32 bits") << qint64(0x7FFFFFFF) << qint64(1);
    }
    void rangesFromAnotherProcess()
    {
        QFETCH(qint64, location);
        QFETCH(qint64, length);
        FakeTimeScope time;
        FakeAccessibility ax;
        Node node = textField(QStringLiteral("text"), {location, length});
        node.role = QStringLiteral("AXGroup");
        ax.setFocused(ax.add(node));
        const AXFocusReading reading = AXFocusReading::read(ax, true, 800);
        QVERIFY(!reading.range);
        QVERIFY(!reading.around);
    }

    // readFocused needs the field to have the focus and its application to be in front;
    // readIgnoringFocus needs neither, but the process must still be running.
    void observationReads()
    {
        FakeAccessibility ax;
        FakeWorkspace workspace;
        workspace.setFrontmost(RunningApplication{4242, QStringLiteral("Gedit"), QStringLiteral("gedit"), QStringLiteral("/usr/bin")});
        const AccessibilityElement field = ax.add(textField(QStringLiteral("delivered"), {9, 0}));
        ax.setFocused(field);
        const DictateObservationTarget target(field, 4242, QString(), QString());
        QCOMPARE(target.readFocused(ax, workspace).text, QStringLiteral("delivered"));

        // The limit is 10,000 characters, not bytes: each of these takes three bytes in UTF-8. One
        // character more gives no text at all, not a shortened one, and it does not count as a
        // host that failed to answer.
        ax.update(field, [](Node &node) { node.text = QString(10'000, QChar(0x4E2D)); });
        QCOMPARE(target.readFocused(ax, workspace).text->size(), 10'000);
        ax.update(field, [](Node &node) { node.text = QString(10'001, QChar(0x4E2D)); });
        QVERIFY(!target.readFocused(ax, workspace).text);
        QVERIFY(!target.readIgnoringFocus(ax, workspace).text);
        QVERIFY(!target.readFocused(ax, workspace).unanswered);

        // A host that does not answer in time is told apart from a field that cannot be read.
        for (const char *attribute : {"AXFocused", "AXValue"}) {
            // Assigning the whole map leaves only one attribute failing at a time, so each of them
            // must be enough by itself to mark the read as unanswered.
            ax.update(field, [&](Node &node) { node.failing = {{QString::fromLatin1(attribute), AccessibilityError::cannotComplete}}; });
            const ObservedFieldValue busy = target.readFocused(ax, workspace);
            QVERIFY2(!busy.text && busy.unanswered, attribute);
        }
        // An ordinary failure is an answer: the field is unreadable, but the host is not busy.
        ax.update(field, [](Node &node) { node.failing = {{QStringLiteral("AXValue"), AccessibilityError::failure}}; });
        QVERIFY(!target.readIgnoringFocus(ax, workspace).unanswered);
        ax.update(field, [](Node &node) { node.failing.clear(); });

        ax.update(field, [](Node &node) { node.text = QStringLiteral("edited"); });
        // An empty field takes the focus. The read must give nothing rather than that field's
        // empty text, which an observer would take for a sent message.
        ax.setFocused(ax.add(textField(QString(), {0, 0})));
        const ObservedFieldValue moved = target.readFocused(ax, workspace); // focus moved
        QVERIFY(!moved.text && !moved.unanswered);
        QCOMPARE(target.readIgnoringFocus(ax, workspace).text, QStringLiteral("edited"));
        // Gives the focus back first, so the next read can fail only because of the application in
        // front.
        ax.setFocused(field);
        workspace.setFrontmost(RunningApplication{77, {}, QStringLiteral("other"), {}});
        QVERIFY(!target.readFocused(ax, workspace).text); // another application in front
        // Once the process has ended, even the read that ignores focus gives nothing, although the
        // fake still holds the node.
        workspace.terminate(4242);
        QVERIFY(!target.readIgnoringFocus(ax, workspace).text);
    }
};

VELOR_TEST(FocusReadingTest)
#include "FocusReadingTest.moc"
