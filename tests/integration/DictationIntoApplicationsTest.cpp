// One dictation into each kind of program a Linux user writes in, as they come from Debian: a GTK 3
// editor, a Qt editor, xterm (which pastes the primary selection with Shift+Insert) and a VTE
// terminal. The `velor` program runs on the dictation road (tests/support DictationRoad) without
// its GTK host; each program is started on the road's display with the user's clipboard and
// primary selection held by xclip, Right Ctrl held while the sentence is spoken, and the text is
// read back from the program itself: the editor saves its file, the terminal runs `cat > FILE`.
// The user's clipboard and primary selection are theirs again afterwards. An answer full of
// terminal controls (escape sequences, a bell, the end of a bracketed paste, C1 and NUL) reaches
// a terminal as its text alone.

#include "support/DictationRoad.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

const QString kDictated = QStringLiteral("Velor 把话变成了 text.");
// What a terminal would act on, had it been handed over as it came: colours, a window title, a
// bell, the end of a bracketed paste, a C1 control sequence introducer, a NUL, a carriage return;
// a tab stays. One line: a terminal may ask before it pastes several (xfce4-terminal's unsafe-paste
// question).
const QString kWithControls = QStringLiteral("printf hi\x1b[31m red\x1b[0m\x07 \x1b]0;title\x07\x1b[201~ ") + QChar(0x009B)
                              + QStringLiteral("2J") + QChar(u'\0') + QStringLiteral("tab\there\r!");
const QString kWithoutControls = QStringLiteral("printf hi[31m red[0m ]0;title[201~ 2Jtab\there!");
const QByteArray kUsersCopy = "the user's copy";
const QByteArray kUsersSelection = "the user's selection";

// Ends a program the test started: asked first, killed when it does not go.
void end(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10'000))
        process.kill();
    process.waitForFinished(5000);
}

} // namespace

class DictationIntoApplicationsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DictationRoad> m_road;

    QByteArray tail() const { return m_road->output().right(1500); }

    QByteArray selection(const QString &name) const
    {
        return m_road->runOnDisplay(
            QStringLiteral("xclip"), { QStringLiteral("-selection"), name, QStringLiteral("-o") });
    }

    // xclip holds `text` in the selection until another program takes it, then ends.
    bool hold(QProcess &owner, const QString &name, const QByteArray &text)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_road->velor().x().display()));
        owner.setProcessEnvironment(environment);
        owner.setStandardOutputFile(QProcess::nullDevice());
        owner.setStandardErrorFile(QProcess::nullDevice());
        owner.start(QStringLiteral("xclip"),
            { QStringLiteral("-quiet"), QStringLiteral("-selection"), name, QStringLiteral("-i") });
        if (!owner.waitForStarted(LaunchedVelor::kTimeoutMs))
            return false;
        owner.write(text);
        owner.closeWriteChannel();
        return TestHelpers::waitForValue([&] { return selection(name); }, text) == text;
    }

    // Whether xclip lost its selection to another owner (it ends then).
    static bool lost(QProcess &holder)
    {
        return holder.state() == QProcess::NotRunning || holder.waitForFinished(LaunchedVelor::kTimeoutMs);
    }

    // The last line after `from` that ends the insertion check of a paste (none at the bound).
    QByteArray insertionCheckEnd(qsizetype from)
    {
        QByteArray found;
        (void)QTest::qWaitFor(
            [&] {
                m_road->velor().readOutput();
                for (const QByteArray &line : m_road->logLines(from, "MAC-TEXT insertion check")) {
                    if (line.contains("check skipped") || line.endsWith("→ stop") || line.endsWith("→ card"))
                        found = line;
                }
                return !found.isEmpty();
            },
            LaunchedVelor::kTimeoutMs);
        return found;
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const char *program : { "mousepad", "featherpad", "xterm", "xfce4-terminal" }) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                QSKIP(qPrintable(QStringLiteral(
                    "DICTATION INTO APPLICATIONS TEST SKIPPED: %1 is not installed (scripts/install-deps)")
                                     .arg(QString::fromLatin1(program))));
        }
        m_road = std::make_unique<DictationRoad>();
        m_road->setHostWindow(false);
        if (!m_road->start()) {
            if (!m_road->skipReason().isEmpty())
                QSKIP(qPrintable(QStringLiteral("DICTATION INTO APPLICATIONS TEST SKIPPED: ") + m_road->skipReason()));
            QFAIL(qPrintable(m_road->failure()));
        }
        m_road->answerDictations(kDictated);
    }

    // A failed round leaves the program's whole log beside the test results.
    void cleanup()
    {
        if (QTest::currentTestFailed() && m_road)
            m_road->keepLog(QStringLiteral("DictationIntoApplicationsTest"));
    }

    void cleanupTestCase() { m_road.reset(); }

    void dictate_data()
    {
        QTest::addColumn<QString>("program");
        // FILE stands for the file the program writes.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("answer");   // what the service answers
        QTest::addColumn<QString>("received"); // what reaches the program

        const QStringList xterm { "-e", "sh", "-c", "cat > \"$0\"", "FILE" };
        const QStringList vte { "--disable-server", "-x", "sh", "-c", "cat > \"$0\"", "FILE" };
        QTest::newRow("GTK 3 editor") << "mousepad"
                                      << QStringList { "--disable-server", "--line=-1", "--column=-1", "FILE" } << false
                                      << "ctrl+v" << kDictated << kDictated;
        QTest::newRow("Qt editor") << "featherpad" << QStringList { "--standalone", "+", "FILE" } << false << "ctrl+v"
                                   << kDictated << kDictated;
        QTest::newRow("xterm") << "xterm" << xterm << true << "shift+insert" << kDictated << kDictated;
        QTest::newRow("VTE terminal") << "xfce4-terminal" << vte << true << "ctrl+shift+v" << kDictated << kDictated;
        QTest::newRow("xterm, an answer with terminal controls")
            << "xterm" << xterm << true << "shift+insert" << kWithControls << kWithoutControls;
        QTest::newRow("VTE terminal, an answer with terminal controls")
            << "xfce4-terminal" << vte << true << "ctrl+shift+v" << kWithControls << kWithoutControls;
    }
    // The program in front with the user's clipboard and selection; held, spoken, let go: the
    // program has the text where its caret was, the clipboard (and for xterm the primary selection)
    // was taken for the paste and is the user's again, any other program's selection untouched.
    void dictate()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(bool, terminal);
        QFETCH(QString, keys);
        QFETCH(QString, answer);
        QFETCH(QString, received);
        const bool fromPrimary = keys == QLatin1String("shift+insert");
        m_road->answerDictations(answer);

        // An editor opens a file with a line in it, its caret at the end; the terminal's cat makes one.
        const QString before = terminal ? QString() : QStringLiteral("Notes: ");
        const QString file = m_road->workFolder() + QLatin1Char('/') + program + QStringLiteral(".txt");
        QFile::remove(file);
        if (!terminal) {
            QFile seed(file);
            QVERIFY(seed.open(QIODevice::WriteOnly));
            seed.write(before.toUtf8());
        }
        arguments.replace(arguments.indexOf(QStringLiteral("FILE")), file);

        QProcess application;
        QProcessEnvironment environment = m_road->velor().environment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        application.setProcessEnvironment(environment);
        application.setStandardOutputFile(QProcess::nullDevice());
        application.setStandardErrorFile(QProcess::nullDevice());
        application.start(program, arguments);
        QVERIFY(application.waitForStarted(LaunchedVelor::kTimeoutMs));
        const auto cleanup = qScopeGuard([&] { end(application); });

        // Its window in front, an editor's with its file loaded (the file's name in the title).
        const QByteArray pid = QByteArray::number(application.processId());
        const auto front = [&] {
            const QByteArray active = m_road->runOnDisplay(QStringLiteral("xdotool"),
                { QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid"), QStringLiteral("getwindowname") });
            const QList<QByteArray> lines = active.split('\n');
            return lines.size() >= 2 && lines.at(0) == pid
                && (terminal || lines.at(1).contains(QFileInfo(file).fileName().toUtf8()));
        };
        QVERIFY2(TestHelpers::waitForValue(front, true, LaunchedVelor::kTimeoutMs),
            qPrintable(program + QStringLiteral(" did not come to the front")));

        QProcess usersCopy;
        QProcess usersSelection;
        const auto releaseSelections = qScopeGuard([&] {
            end(usersCopy);
            end(usersSelection);
        });
        QVERIFY(hold(usersCopy, QStringLiteral("clipboard"), kUsersCopy));
        QVERIFY(hold(usersSelection, QStringLiteral("primary"), kUsersSelection));

        const std::optional<DictationRoad::Hold> held = m_road->speakHeld();
        QVERIFY2(held, tail().constData());
        QVERIFY2(m_road->velor().waitForOutputAfter(held->logFrom, "MAC-TEXT deliver paste sent"), tail().constData());
        const QByteArray sent = m_road->logLine(held->logFrom, "MAC-TEXT deliver paste sent");
        QVERIFY2(sent.endsWith("terminal=" + QByteArray(terminal ? "yes" : "no") + " keys=" + keys.toUtf8()),
            sent.constData());
        // The text handed over is the answer without its controls (a terminal might filter some of
        // them on its own): what was put on the clipboard for the paste counts as many characters.
        const QByteArray scheduled = m_road->logLine(held->logFrom, "MAC-TEXT deliver paste scheduled");
        if (answer != received)
            QVERIFY2(scheduled.contains(" chars=" + QByteArray::number(received.size()) + " "), scheduled.constData());

        // The clipboard was taken for the paste (its holder lost it) and comes back 1.2 s after it;
        // so does the primary selection where xterm pasted it, and elsewhere it was never taken.
        QVERIFY2(lost(usersCopy), "the clipboard was not taken for the paste");
        QCOMPARE(
            TestHelpers::waitForValue([&] { return selection(QStringLiteral("clipboard")); }, kUsersCopy), kUsersCopy);
        if (fromPrimary) {
            QVERIFY2(lost(usersSelection), "the primary selection was not taken for the paste");
            QCOMPARE(TestHelpers::waitForValue([&] { return selection(QStringLiteral("primary")); }, kUsersSelection),
                kUsersSelection);
        } else {
            QCOMPARE(selection(QStringLiteral("primary")), kUsersSelection);
        }

        // Confirmed where the editor shows its text to the accessibility bus; terminals go unchecked.
        const QByteArray checked = insertionCheckEnd(held->logFrom);
        QVERIFY2(!checked.isEmpty(), tail().constData());
        QVERIFY2(terminal ? checked.contains("check skipped") : !checked.endsWith("→ card"), checked.constData());

        // Read back from the program: an editor saves, cat writes the line once it is ended.
        QVERIFY(m_road->press(terminal ? QStringLiteral("Return") : QStringLiteral("ctrl+s")));
        const QByteArray expected = (before + received).toUtf8();
        const auto written = [&] {
            QFile saved(file);
            return saved.open(QIODevice::ReadOnly) ? saved.readAll() : QByteArray();
        };
        // Either ending is an editor's choice (FeatherPad ends the last line).
        const QByteArray content = TestHelpers::waitForAnswer(
            written, [&](const QByteArray &bytes) { return bytes == expected || bytes == expected + '\n'; },
            LaunchedVelor::kTimeoutMs);
        QVERIFY2(content == expected || content == expected + '\n', content.constData());
        QVERIFY2(m_road->logLines(held->logFrom, "MAC-TEXT insertion missed").isEmpty(), tail().constData());
        QVERIFY2(m_road->velor().waitForOutputAfter(held->logFrom, "FN-TRACE session state=idle"), tail().constData());
        // Where the paste came from the clipboard, the primary selection's holder kept it throughout.
        if (!fromPrimary)
            QCOMPARE(usersSelection.state(), QProcess::Running);
    }
};

VELOR_TEST(DictationIntoApplicationsTest)
#include "DictationIntoApplicationsTest.moc"
