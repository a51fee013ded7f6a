/*
 * Drives a GTK program in a child process by line commands on its standard input, then checks what
 * the delivery code reads from that program's fields over the accessibility bus. The desktop, the
 * host and the controller are built once in initTestCase(), in that order, and shared by the
 * tests, so each test first puts the focus where it needs it. Host replies and accessibility
 * readings travel separate ways: an "ok" says the host has acted, while the reading may still lag,
 * which is why tests poll the reading before comparing.
 */
#include "platform/accessibility/linux/AtspiAccessibility.h"
#include "delivery/DictateObservationTarget.h"
#include "delivery/TextOutputController.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"
#include "support/X11TextDesktop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

// Reading a real GTK host's fields over a private AT-SPI bus under a private X server with a
// window manager: an entry with CJK and emoji around the caret, a selection, a text view, a
// password entry, a button, a long field, clearing the field, a host that stalls.
class TextReadingOnX11Test : public QObject {
    Q_OBJECT

private:
    // Declared first, so it is destroyed last: the controller and the host process both live on
    // this desktop.
    X11TextDesktop m_desktop;
    std::unique_ptr<TextOutputController> m_controller;
    QProcess m_host;
    qint32 m_hostPid = 0;

    // Sends one command line and blocks for one reply line. Commands and replies are paired only
    // by their order, so each command has to take its own reply. After 10 seconds without a full
    // line the result is empty, which fails a comparison with "ok".
    QString command(const QString &line)
    {
        m_host.write(line.toUtf8() + '\n');
        const QDeadlineTimer deadline(10'000);
        // waitForReadyRead() can return with only part of a line, so the loop asks for a whole
        // one.
        while (!m_host.canReadLine() && !deadline.hasExpired())
            m_host.waitForReadyRead(100);
        return QString::fromUtf8(m_host.readLine()).trimmed();
    }
    // Turns a text into a JSON string literal. QJsonDocument takes only an array or object at the
    // top, so the text goes into a one-element array and the two brackets are cut off. A line
    // break comes out as the escape \n, which keeps the command on one line.
    static QString json(const QString &text)
    {
        return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    }
    // Asks the host itself, not the accessibility bus, so it can confirm what a write really did.
    // The first three characters of the reply are dropped and the JSON string after them is put
    // back into brackets to be parsed.
    QString hostText(const QString &field)
    {
        const QString reply = command(QStringLiteral("text ") + field);
        return QJsonDocument::fromJson("[" + reply.mid(3).toUtf8() + "]").array().at(0).toString();
    }
    // Focuses a field with a text and a selection and waits until the reading follows.
    void prepare(const QString &field, const QString &text, int start, int end)
    {
        // The two-string form of arg() fills both places in one pass, so a "%1" inside the text
        // would stay as it is. Selecting comes last, since it needs the new text in place.
        QCOMPARE(command(QStringLiteral("set %1 %2").arg(field, json(text))), QStringLiteral("ok"));
        QCOMPARE(command(QStringLiteral("focus ") + field), QStringLiteral("ok"));
        QCOMPARE(command(QStringLiteral("select %1 %2 %3").arg(field).arg(start).arg(end)), QStringLiteral("ok"));
    }

    // Reads the focused field until the text before its caret is `before` and keeps that reading.
    TextContext captureOnceBefore(const QString &before)
    {
        return TestHelpers::waitForAnswer([&] { return m_controller->captureContext(); },
                                          [&before](const TextContext &read) { return read.contextBefore == before; });
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString reason = m_desktop.start(); !reason.isEmpty())
            QSKIP(qPrintable(reason));

        // Has to come before start(), which is when QProcess hands the environment to the child.
        m_host.setProcessEnvironment(m_desktop.bus->environment());
        // Errors go straight to the test's own stderr; stdout carries nothing but what command()
        // reads as replies.
        m_host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_host.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VELOR_SOURCE_DIR "/tests/integration/gtk_text_host.py")});
        QVERIFY(m_host.waitForStarted(10'000));
        const QDeadlineTimer deadline(30'000);
        // The check for a running process ends the wait early when the host exits at once, for
        // example on a failed import.
        while (!m_host.canReadLine() && !deadline.hasExpired() && m_host.state() == QProcess::Running)
            m_host.waitForReadyRead(100);
        const QString ready = QString::fromUtf8(m_host.readLine()).trimmed();
        if (!ready.startsWith(QLatin1String("ready ")))
            QSKIP("the GTK host did not start (python3-gi and gir1.2-gtk-3.0 missing?)");
        // "ready 4242" gives 4242: the prefix with its space is six characters long.
        m_hostPid = ready.mid(6).toInt();
        // Readings follow the frontmost application, so no test may begin before the host's window
        // is in front.
        QCOMPARE(TestHelpers::waitForValue([&] { return m_desktop.workspace->frontmostProcessIdentifier(); }, std::optional<qint32>(m_hostPid)),
                 std::optional<qint32>(m_hostPid));

        m_controller = std::make_unique<TextOutputController>(m_desktop.readingEnvironment());
    }

    void cleanupTestCase()
    {
        // The controller goes first because it was built from the desktop's reading environment;
        // the desktop's accessibility goes last, once the host has ended.
        m_controller.reset();
        if (m_host.state() == QProcess::Running) {
            // Closing its input tells the host that no more commands come; it gets five seconds to
            // leave by itself before it is killed.
            m_host.closeWriteChannel();
            if (!m_host.waitForFinished(5000))
                m_host.kill();
        }
        m_desktop.accessibility.reset();
    }

    void entryAroundTheCaret()
    {
        // Offsets count characters, not UTF-16 units: 3 lies behind 你, 好 and 😀, where a QString
        // index would be 4. The range checked below uses the same count.
        prepare(QStringLiteral("entry"), QStringLiteral("你好😀世界 🎉abc"), 3, 3);
        const TextContext context = captureOnceBefore(QStringLiteral("你好😀"));
        QCOMPARE(context.contextBefore, QStringLiteral("你好😀"));
        QCOMPARE(context.contextAfter, QStringLiteral("世界 🎉abc"));
        QVERIFY(context.isConfirmedWritableField);
        QCOMPARE(context.caret, ResultDestinations::Caret::writable);
        QCOMPARE(context.processIdentifier, m_hostPid);
        QCOMPARE(context.selectedRange, (TextSelectionRange{3, 0}));
        // The GTK host offers libatspi a connection of its own, which would be dispatched on the
        // GUI thread: refused, and the reading above went over the accessibility bus.
        QVERIFY(AtspiAccessibility::refusedDirectConnections() > 0);
    }

    void selection()
    {
        // Characters 6, 7 and 8 are 🎉, a and b; the end, 9, is exclusive and leaves the "c" for
        // the text after.
        prepare(QStringLiteral("entry"), QStringLiteral("你好😀世界 🎉abc"), 6, 9);
        const TextContext context = TestHelpers::waitForAnswer(
            [&] { return m_controller->snapshot(); }, [](const TextContext &read) { return read.selectedText == QStringLiteral("🎉ab"); });
        QCOMPARE(context.selectedText, QStringLiteral("🎉ab"));
        QCOMPARE(context.selectionEvidence, SelectionEvidence::rangeBacked);
        QCOMPARE(context.contextBefore, QStringLiteral("你好😀世界 "));
        QCOMPARE(context.contextAfter, QStringLiteral("c"));
        // With a selection the whole field stays unread, unlike the bare caret in textView().
        QCOMPARE(context.wholeField, SayItEditSource::Field::unread());
    }

    void textView()
    {
        prepare(QStringLiteral("view"), QStringLiteral("line one\nline two"), 4, 4);
        const TextContext context = TestHelpers::waitForAnswer(
            [&] { return m_controller->snapshot(); }, [](const TextContext &read) { return read.contextBefore == QStringLiteral("line"); });
        QCOMPARE(context.contextBefore, QStringLiteral("line"));
        // The text after the caret runs on past the line break.
        QCOMPARE(context.contextAfter, QStringLiteral(" one\nline two"));
        QCOMPARE(context.wholeField, SayItEditSource::Field::ofText(QStringLiteral("line one\nline two")));
    }

    void passwordEntry()
    {
        prepare(QStringLiteral("password"), QStringLiteral("hunter2"), 7, 7);
        // The reading may still show the field focused before, which was writable, so this waits
        // for that to go.
        const TextContext context = TestHelpers::waitForAnswer([&] { return m_controller->snapshot(); },
                                                                  [](const TextContext &read) { return !read.hasWritableFocus; });
        QVERIFY(!context.hasWritableFocus);
        QCOMPARE(context.caret, ResultDestinations::Caret::none);
        // Reads below the controller as well: the field must be marked secure, and none of the
        // members that could carry its text or range may be filled.
        const AXFocusReading reading = AXFocusReading::read(*m_desktop.accessibility, true, 3000);
        QVERIFY(reading.isSecure());
        QVERIFY(!reading.value && !reading.around && !reading.selectedText && !reading.range);
    }

    void button()
    {
        // No prepare() here, as a button has no text to set or select.
        QCOMPARE(command(QStringLiteral("focus button")), QStringLiteral("ok"));
        const AXFocusReading reading = TestHelpers::waitForAnswer(
            [&] { return AXFocusReading::read(*m_desktop.accessibility, true, 3000); },
            [](const AXFocusReading &read) { return read.role == std::optional<QString>(QStringLiteral("AXButton")); });
        QCOMPARE(reading.role, std::optional<QString>(QStringLiteral("AXButton")));
        // Both ways of reading through the controller must find no caret.
        QCOMPARE(m_controller->snapshot().caret, ResultDestinations::Caret::none);
        QCOMPARE(m_controller->captureContext().caret, ResultDestinations::Caret::none);
    }

    void longFieldWithAstralCharacters()
    {
        // 1,000 emoji (2,000 UTF-16 units) and 1,001 letters: 3,001 units.
        QString text;
        for (int i = 0; i < 1000; ++i)
            text += QStringLiteral("😀");
        text += QString(1001, QLatin1Char('a'));
        // The caret stands at the end: 1,000 emoji and 1,001 letters are 2,001 characters.
        prepare(QStringLiteral("entry"), text, 2001, 2001);
        // The reported length is in UTF-16 units, 3,001, not the 2,001 characters used for the
        // caret.
        QCOMPARE(TestHelpers::waitForValue([&] { return m_controller->snapshot().wholeField; }, SayItEditSource::Field::ofTooLong(3001)),
                 SayItEditSource::Field::ofTooLong(3001));
    }

    void clearField()
    {
        prepare(QStringLiteral("entry"), QStringLiteral("clear me"), 8, 8);
        QCOMPARE(captureOnceBefore(QStringLiteral("clear me")).contextBefore, QStringLiteral("clear me"));
        // The arguments are the text expected before and after the caret; both still match, so the
        // field is emptied.
        QVERIFY(m_controller->clearFieldIfUnchanged(QStringLiteral("clear me"), QString()));
        QCOMPARE(hostText(QStringLiteral("entry")), QString());

        prepare(QStringLiteral("entry"), QStringLiteral("abc"), 3, 3);
        QCOMPARE(captureOnceBefore(QStringLiteral("abc")).contextBefore, QStringLiteral("abc"));
        // A real key press changes the field between the capture and the clearing, as a user
        // typing on would.
        QVERIFY(m_desktop.x->xdotool({QStringLiteral("type"), QStringLiteral("d")}));
        // The key travels through the X server, so the clearing must wait until the host has taken
        // it; otherwise the field could still hold "abc" and match.
        QCOMPARE(TestHelpers::waitForValue([&] { return hostText(QStringLiteral("entry")); }, QStringLiteral("abcd")), QStringLiteral("abcd"));
        QVERIFY(!m_controller->clearFieldIfUnchanged(QStringLiteral("abc"), QString()));
        QCOMPARE(hostText(QStringLiteral("entry")), QStringLiteral("abcd"));
    }

    void focusMovedAway()
    {
        prepare(QStringLiteral("entry"), QStringLiteral("observed"), 8, 8);
        const TextContext context = captureOnceBefore(QStringLiteral("observed"));
        QCOMPARE(context.contextBefore, QStringLiteral("observed"));
        // The target keeps the captured element and process, so it still means the entry after the
        // focus has moved.
        const DictateObservationTarget target(*context.focusedElement, context.processIdentifier, QString(), QString());
        QCOMPARE(target.readFocused(*m_desktop.accessibility, *m_desktop.workspace).text, QStringLiteral("observed"));
        QCOMPARE(command(QStringLiteral("focus view")), QStringLiteral("ok"));
        // An absent text is the answer waited for: readFocused() gives one only while its element
        // has the focus, while readIgnoringFocus() below still reads the same entry.
        QVERIFY(!TestHelpers::waitForAnswer([&] { return target.readFocused(*m_desktop.accessibility, *m_desktop.workspace).text; },
                                            [](const std::optional<QString> &text) { return !text; }));
        QCOMPARE(target.readIgnoringFocus(*m_desktop.accessibility, *m_desktop.workspace).text, QStringLiteral("observed"));
    }

    void stalledHost()
    {
        prepare(QStringLiteral("entry"), QStringLiteral("slow"), 4, 4);
        QCOMPARE(captureOnceBefore(QStringLiteral("slow")).contextBefore, QStringLiteral("slow"));
        // The "ok" arrives before the host stops answering, so the next read falls into the stall.
        QCOMPARE(command(QStringLiteral("stall 2")), QStringLiteral("ok"));
        const AXFocusReading reading = AXFocusReading::read(*m_desktop.accessibility, true, 3000);
        QCOMPARE(reading.gaveUp, AXReadBudget::GiveUp::timedOut);
        QVERIFY(!reading.around);
        // The host answers again once its main loop runs.
        QCOMPARE(hostText(QStringLiteral("entry")), QStringLiteral("slow"));

        // The learning's read tells a host that does not answer from a field that is gone.
        const TextContext context = m_controller->captureContext();
        // Built before the second stall, because capturing the element needs a host that answers.
        const DictateObservationTarget target(*context.focusedElement, context.processIdentifier, QString(), QString());
        QCOMPARE(command(QStringLiteral("stall 2")), QStringLiteral("ok"));
        const ObservedFieldValue busy = target.readFocused(*m_desktop.accessibility, *m_desktop.workspace);
        QVERIFY(!busy.text);
        // The text is missing for a lost focus too; this flag is what marks a host that gave no
        // answer.
        QVERIFY(busy.unanswered);
        // Waits out the stall as well, so the teardown meets a host that reads its input again.
        QCOMPARE(hostText(QStringLiteral("entry")), QStringLiteral("slow"));
    }
};

VELOR_TEST(TextReadingOnX11Test)
#include "TextReadingOnX11Test.moc"
