/*
 * Feeds hand-made focus readings to TextContext and checks the fields and log lines that come out,
 * so no accessibility bus is involved. Two helpers make the readings: one with a value and a
 * range, one with little more than a role. They go through fromCapture or fromSnapshot, which
 * share much of their result but differ in one caret rule and in whether the whole field is read.
 * The last slot checks how a finished context changes when a copied selection is put into it.
 */
#include "delivery/TextContext.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QCoreApplication>
#include <QList>
#include <QtTest>

using Caret = ResultDestinations::Caret;
using Field = SayItEditSource::Field;

// QTest columns and QFETCH carry their values in a QVariant, which needs these types to be known
// to the meta-type system.
Q_DECLARE_METATYPE(Caret)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Shared by the readings from both helpers, so a test can tell that the element was passed through
// unchanged.
const AccessibilityElement kElement{QStringLiteral(":1.5"), QStringLiteral("/org/a11y/atspi/accessible/7")};

// The range counts code points. With a window the text is already cut into before, selected and
// after, and the range must lie inside the value because part() does not clamp. Without one, the
// code under test has to cut the value itself.
AXFocusReading textReading(const QString &value, AccessibilityRange range, bool withWindow)
{
    AXFocusReading reading;
    reading.element = kElement;
    reading.role = QStringLiteral("AXTextArea");
    reading.pid = 900;
    reading.range = range;
    reading.value = value;
    if (withWindow) {
        // Slicing the UCS-4 form keeps an emoji whole; in UTF-16 it takes two units, and an offset
        // could fall between them.
        const QList<uint> points = value.toUcs4();
        const auto part = [&](qint64 from, qint64 to) {
            return QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()) + from, to - from);
        };
        reading.around = CursorTextWindow{part(0, range.location), part(range.location, range.location + range.length),
                                             part(range.location + range.length, points.size())};
    }
    return reading;
}

// No value, range or window is set, so the caret has to be decided from the role. A role of
// nullopt means none was reported, which is not the same as an empty one.
AXFocusReading elementReading(const std::optional<QString> &role)
{
    AXFocusReading reading;
    reading.element = kElement;
    reading.role = role;
    reading.pid = 900;
    return reading;
}

} // namespace

// Turning a focus reading into a text context: the builders' columns, both caret rules, and the
// whole field.
class TextContextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void caretRules_data()
    {
        QTest::addColumn<std::optional<QString>>("role");
        // The capture column is for fromCapture, the snapshot column for fromSnapshot.
        QTest::addColumn<Caret>("capture");
        QTest::addColumn<Caret>("snapshot");
        QTest::newRow("button") << std::optional<QString>(QStringLiteral("AXButton")) << Caret::none << Caret::none;
        QTest::newRow("group") << std::optional<QString>(QStringLiteral("AXGroup")) << Caret::unknown << Caret::unknown;
        QTest::newRow("window") << std::optional<QString>(QStringLiteral("AXWindow")) << Caret::unknown << Caret::unknown;
        // The one row where the builders disagree: for a role that neither list names, a capture
        // stays undecided and a snapshot rules the caret out.
        QTest::newRow("in neither list") << std::optional<QString>(QStringLiteral("AXHeading")) << Caret::unknown << Caret::none;
        QTest::newRow("no role") << std::optional<QString>() << Caret::unknown << Caret::unknown;
        QTest::newRow("empty role") << std::optional<QString>(QString()) << Caret::unknown << Caret::unknown;
    }
    void caretRules()
    {
        QFETCH(std::optional<QString>, role);
        QFETCH(Caret, capture);
        QFETCH(Caret, snapshot);
        TestHelpers::LogCapture log;
        const AXFocusReading reading = elementReading(role);
        const TextContext captured = TextContext::fromCapture(reading, 55);
        QCOMPARE(captured.caret, capture);
        // After the reading come the number of characters kept before the caret, the process to
        // fall back on, and the length limit for the whole field.
        const TextContext snapped = TextContext::fromSnapshot(reading, 3000, 55, 3000, false);
        QCOMPARE(snapped.caret, snapshot);
        // This holds even for the button, whose caret is none: the caret and the writable focus
        // are separate answers.
        QVERIFY(snapped.hasWritableFocus);
        QVERIFY(!snapped.isConfirmedWritableField);
        // The reading's own pid of 900 wins over the 55 passed in, which serves only when there is
        // no element.
        QCOMPARE(snapped.processIdentifier, 900);
        QCOMPARE(snapped.focusedElement, kElement);
        // A missing role is logged as a dash and an empty one as nothing. The expected text stops
        // at caret= because the two builders may log different values.
        QVERIFY(log.contains(QStringLiteral("MAC-TEXT non-standard focused element role=%1 subrole=- pid=900 caret=")
                                 .arg(role && !role->isEmpty() ? *role : role ? QString() : QStringLiteral("-"))));
    }

    void secureField()
    {
        AXFocusReading reading = elementReading(QStringLiteral("AXTextField"));
        // The role is that of an ordinary text field; the subrole alone makes it secure.
        reading.subrole = QStringLiteral("AXSecureTextField");
        for (const TextContext &context :
             {TextContext::fromCapture(reading, 55), TextContext::fromSnapshot(reading, 3000, 55, 3000, false)}) {
            QVERIFY(!context.hasWritableFocus);
            QCOMPARE(context.caret, Caret::none);
            // The element and the process are withheld as well, so later steps have nothing in a
            // password field to aim at.
            QVERIFY(!context.focusedElement);
            QVERIFY(!context.processIdentifier);
            QCOMPARE(context.selectionEvidence, SelectionEvidence::none);
        }
    }

    void noFocusedElement()
    {
        TestHelpers::LogCapture log;
        AXFocusReading reading;
        reading.unresponsive = true;
        // A default reading has no element, so the pid passed in, 321, ends up in the context.
        // Focus still counts as writable, because a paste may land even when the element cannot be
        // read.
        const TextContext context = TextContext::fromSnapshot(reading, 3000, 321, 3000, false);
        QVERIFY(context.hasWritableFocus);
        QCOMPARE(context.caret, Caret::unknown);
        QCOMPARE(context.processIdentifier, 321);
        QVERIFY(context.focusUnresponsive);
        QVERIFY(log.contains(QStringLiteral("MAC-TEXT no focused AX element pid=321 unresponsive=yes → best-effort paste")));
        // With neither an element nor a process there is nothing to paste into, so focus is not
        // writable. The log shows the missing pid as -1.
        const TextContext nobody = TextContext::fromCapture(AXFocusReading{}, std::nullopt);
        QVERIFY(!nobody.hasWritableFocus);
        QVERIFY(log.contains(QStringLiteral("MAC-TEXT no focused AX element pid=-1 unresponsive=no → best-effort paste")));
    }

    void ownWindowWithoutTextFocus()
    {
        TestHelpers::LogCapture log;
        // The test's own process plays the application whose window is in front.
        const auto own = qint32(QCoreApplication::applicationPid());
        QVERIFY(isOwnWindowWithoutTextFocus(own));
        QVERIFY(!isOwnWindowWithoutTextFocus(own + 1));
        const TextContext context = TextContext::noFocusedElement(own, false);
        // With another process the same call would allow a paste; the application's own pid rules
        // it out.
        QCOMPARE(context.caret, Caret::none);
        QVERIFY(!context.hasWritableFocus);
        QCOMPARE(context.processIdentifier, own);
        QVERIFY(log.contains(QStringLiteral("MAC-TEXT own window without text focus → copy only, card")));
        AXFocusReading reading = elementReading(QStringLiteral("AXGroup"));
        // Replaces the 900 set by the helper, so the element belongs to the application itself.
        reading.pid = own;
        reading.selectedText = QStringLiteral("picked");
        const TextContext selected = TextContext::fromSnapshot(reading, 3000, own, 3000, false);
        QCOMPARE(selected.selectedText, QStringLiteral("picked"));
        // Text selected in the application's own window is still picked up, but marked as
        // something that can be read and not replaced.
        QCOMPARE(selected.selectionEvidence, SelectionEvidence::readOnly);
        QCOMPARE(selected.focusedElement, kElement);
    }

    void capture()
    {
        // From the window.
        TextContext context = TextContext::fromCapture(textReading(QStringLiteral("你好😀|世界"), {3, 0}, true), 900);
        // Offset 3 counts 你, 好 and the emoji as one each. In UTF-16 units the same offset would
        // cut the emoji in half.
        QCOMPARE(context.contextBefore, QStringLiteral("你好😀"));
        QCOMPARE(context.contextAfter, QStringLiteral("|世界"));
        QVERIFY(context.isConfirmedWritableField);
        QCOMPARE(context.caret, Caret::writable);
        QCOMPARE(context.selectedRange, (TextSelectionRange{3, 0}));
        // A capture leaves the whole field unread, even though the reading carries the full value.
        QCOMPARE(context.wholeField, Field::unread());
        QVERIFY(context.selectedText.isEmpty());

        // From the value, host offsets converted (code points), 800 characters each side.
        const QString value = QString(900, QLatin1Char('a')) + QStringLiteral("😀") + QString(900, QLatin1Char('b'));
        // 900 letters and the emoji put the caret at 901. Taken as a UTF-16 offset, 901 would fall
        // inside the emoji's surrogate pair.
        AXFocusReading reading = textReading(value, {901, 0}, false);
        context = TextContext::fromCapture(reading, 900);
        // 799 letters and the emoji make 800 characters, so the emoji counts as one here too.
        QCOMPARE(context.contextBefore, QString(799, QLatin1Char('a')) + QStringLiteral("😀"));
        QCOMPARE(context.contextAfter, QString(800, QLatin1Char('b')));

        // A range past the value is clamped.
        reading = textReading(QStringLiteral("abc"), {10, 5}, false);
        context = TextContext::fromCapture(reading, 900);
        // Location 10 becomes 3, the length of the value, which leaves all the text before the
        // caret and none after it.
        QCOMPARE(context.contextBefore, QStringLiteral("abc"));
        QCOMPARE(context.contextAfter, QString());
    }

    void snapshotWholeField_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("location");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("withWindow");
        QTest::addColumn<Field>("wholeField");
        // Held as an int so that the enum needs no meta-type declaration.
        QTest::addColumn<int>("evidence");
        const QString astral = QString(2997, QLatin1Char('x')) + QStringLiteral("😀"); // 2,999 UTF-16 units
        QTest::newRow("2,999 units") << astral << qint64(0) << qint64(0) << true << Field::ofText(astral) << int(SelectionEvidence::none);
        // This is 2,997 + 1 + 2 = 3,000 code points but 3,001 UTF-16 units. The limit of 3,000
        // counts units, so the field is too long, and the reported length is in units too.
        const QString longer = astral + QStringLiteral("yy");
        QTest::newRow("3,001 units") << longer << qint64(0) << qint64(0) << true << Field::ofTooLong(3001) << int(SelectionEvidence::none);
        // A selection leaves the whole field unread, although the 11 characters are far below the
        // limit.
        QTest::newRow("selection of 5") << QStringLiteral("hello world") << qint64(6) << qint64(5) << true << Field::unread()
                                        << int(SelectionEvidence::rangeBacked);
        // The same outcome when the builder has to cut the selection out of the value itself.
        QTest::newRow("from the value") << QStringLiteral("hello world") << qint64(0) << qint64(5) << false << Field::unread()
                                        << int(SelectionEvidence::rangeBacked);
    }
    void snapshotWholeField()
    {
        QFETCH(QString, value);
        QFETCH(qint64, location);
        QFETCH(qint64, length);
        QFETCH(bool, withWindow);
        QFETCH(Field, wholeField);
        QFETCH(int, evidence);
        const TextContext context = TextContext::fromSnapshot(textReading(value, {location, length}, withWindow), 3000, 1, 3000, false);
        QCOMPARE(context.wholeField, wholeField);
        QCOMPARE(int(context.selectionEvidence), evidence);
        QCOMPARE(context.selectedRange, (TextSelectionRange{location, length}));
        // With a limit of 0 and the last argument true the field stays unread in every row,
        // including those that gave a text or a length above.
        const TextContext offMain = TextContext::fromSnapshot(textReading(value, {location, length}, withWindow), 3000, 1, 0, true);
        QCOMPARE(offMain.wholeField, Field::unread());
    }

    void snapshotSelection()
    {
        AXFocusReading reading = textReading(QStringLiteral("hello world"), {6, 5}, false);
        TextContext context = TextContext::fromSnapshot(reading, 3, 1, 3000, false);
        // The limit of 3 applies to the text before the caret, not to the selection, which keeps
        // its 5 characters.
        QCOMPARE(context.selectedText, QStringLiteral("world"));
        QCOMPARE(context.contextBefore, QStringLiteral("lo ")); // the last 3 characters
        // Selected text reported while the range is empty: unverified.
        reading = textReading(QStringLiteral("hello"), {5, 0}, true);
        // The range says nothing is selected while the element reports text. The text is kept, but
        // its evidence is weaker than that of a range.
        reading.selectedText = QStringLiteral("hel");
        context = TextContext::fromSnapshot(reading, 3000, 1, 3000, false);
        QCOMPARE(context.selectedText, QStringLiteral("hel"));
        QCOMPARE(context.selectionEvidence, SelectionEvidence::unverified);
        // Text-like without range: the column without text.
        reading = elementReading(QStringLiteral("AXTextField"));
        reading.selectedText = QStringLiteral("sel");
        context = TextContext::fromSnapshot(reading, 3000, 1, 3000, false);
        // The role is enough to confirm a writable field; without a range only the selection stays
        // unverified.
        QVERIFY(context.isConfirmedWritableField);
        QCOMPARE(context.caret, Caret::writable);
        QCOMPARE(context.selectionEvidence, SelectionEvidence::unverified);
        QVERIFY(!context.selectedRange);
    }

    void withSelectedText()
    {
        // An empty selection in a short field, so the snapshot has read the whole field and the
        // reset checked below is a real change.
        TextContext context = TextContext::fromSnapshot(textReading(QStringLiteral("abc"), {1, 0}, true), 3000, 1, 3000, false);
        // These fields are set away from their defaults, so that the copy can be seen to clear the
        // first two and carry over the third.
        context.recentDictation = RecognitionReference{QStringLiteral("k"), QStringLiteral("t")};
        context.recognitionAccount = QStringLiteral("k");
        context.focusUnresponsive = true;
        const TextContext probed = context.withSelectedText(QStringLiteral("copied"));
        QCOMPARE(probed.selectedText, QStringLiteral("copied"));
        QCOMPARE(probed.selectionEvidence, SelectionEvidence::probedCopy);
        QVERIFY(!probed.recentDictation);
        QVERIFY(!probed.recognitionAccount);
        // The copy showed that something was selected, so a field read on the assumption of a bare
        // caret no longer applies.
        QCOMPARE(probed.wholeField, Field::unread());
        // Starts from the original and changes just the five fields that may differ. The
        // comparison then catches any other compared field that withSelectedText alters or loses.
        TextContext expected = context;
        expected.selectedText = probed.selectedText;
        expected.selectionEvidence = probed.selectionEvidence;
        expected.recentDictation.reset();
        expected.recognitionAccount.reset();
        expected.wholeField = Field::unread();
        QCOMPARE(probed, expected);
    }
};

VELOR_TEST(TextContextTest)
#include "TextContextTest.moc"
