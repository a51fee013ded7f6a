// The application as a user starts it: the real `velor` program on an X display of the test's
// own (Xvfb with openbox: no other test's windows, focus or keys reach it), with a tray (trayer)
// to hold its icon, driven with xdotool; and what a start writes to its terminal.

#include "support/FakeBackend.h"
#include "support/PrivateXServer.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"
#include "support/TrayMenu.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString kVelor = QStringLiteral(VELOR_BINARY_DIR "/bin/velor");
// Bounds on waiting for the desktop (each wait ends with its event): generous, for a busy machine.
constexpr int kDesktopTimeoutMs = 60000;

QString run(const QString &program, const QStringList &arguments)
{
    return TestHelpers::toolOutput(program, arguments, kDesktopTimeoutMs);
}

QStringList windowsOfClass(const QString &classname)
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--classname"), classname})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList visibleWindowsNamed(const QString &pattern)
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class DesktopRunTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PrivateXServer> m_x;
    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
    std::unique_ptr<QProcess> m_tray;

    std::unique_ptr<QProcess> startVelor(const QStringList &arguments = {})
    {
        auto velor = std::make_unique<QProcess>();
        velor->setProcessEnvironment(m_environment);
        velor->setProcessChannelMode(QProcess::MergedChannels);
        velor->start(kVelor, arguments);
        return velor;
    }

    static bool waitForOutput(QProcess &process, QByteArray &output, const QByteArray &line, int timeoutMs = kDesktopTimeoutMs)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!output.contains(line) && elapsed.elapsed() < timeoutMs) {
            process.waitForReadyRead(100);
            output += process.readAll();
        }
        return output.contains(line);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("DESKTOP TEST SKIPPED: xdotool is not installed");
        m_x = std::make_unique<PrivateXServer>(true);
        if (!m_x->isRunning())
            QSKIP("DESKTOP TEST SKIPPED: no Xvfb for a display of the test's own");
        // Every program this test starts (velor, trayer, xdotool, xprop) goes to that display.
        qputenv("DISPLAY", m_x->display());
        QVERIFY(QFile::exists(kVelor));
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_environment.insert(QStringLiteral("HOME"), m_home.path());
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        QDir().mkpath(m_home.filePath(QStringLiteral("runtime")));
        QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
        // No session bus: the run must not switch on the accessibility layer of a real desktop.
        m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        // The leak checker has nothing to say about a process ended from outside.
        m_environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));

        if (!QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) {
            m_tray = std::make_unique<QProcess>();
            m_tray->start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                                     QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                                                     QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                                                     QStringLiteral("24")});
            QVERIFY(QTest::qWaitFor([] { return !windowsOfClass(QStringLiteral("panel")).isEmpty() || !windowsOfClass(QStringLiteral("trayer")).isEmpty(); },
                                    kDesktopTimeoutMs));
        }
    }

    void cleanupTestCase()
    {
        if (m_tray) {
            m_tray->terminate();
            m_tray->waitForFinished(3000);
        }
    }

    void startsForwardsASecondStartAndQuitsFromTheMenu()
    {
        auto velor = startVelor();
        QByteArray output;
        QVERIFY2(waitForOutput(*velor, output, "MAC-START deferred=done"), output.constData());
        QVERIFY2(output.contains("MAC-START window=main"), output.constData());

        // The main window is on screen.
        const QStringList windows = TestHelpers::firstAnswer([] { return visibleWindowsNamed(QStringLiteral("^Velor$")); }, kDesktopTimeoutMs);
        QVERIFY2(!windows.isEmpty(), "the main window never showed");

        // A second start hands its arguments over and ends at once. A sign-in callback while no
        // sign-in waits is dropped, unlogged; the running Velor comes to the front.
        const QString mainWindow = windows.constFirst();
        run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), mainWindow});
        QVERIFY(QTest::qWaitFor([&] { return !visibleWindowsNamed(QStringLiteral("^Velor$")).contains(mainWindow); }, kDesktopTimeoutMs));
        auto second = startVelor({QStringLiteral("velor://auth/apple?state=abc&sessionToken=secret-token")});
        QVERIFY(second->waitForFinished(kDesktopTimeoutMs));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        const QByteArray secondOutput = second->readAll();
        QVERIFY(secondOutput.contains("MAC-START instance=forwarded"));
        QVERIFY2(waitForOutput(*velor, output, "MAC-AUTH callback=ignored"), output.constData());
        QVERIFY(output.contains("MAC-START instance=argumentsReceived count=1"));
        QVERIFY(!output.contains("secret-token") && !output.contains("state=abc"));
        QVERIFY(!secondOutput.contains("secret-token"));
        QVERIFY2(QTest::qWaitFor([&] { return visibleWindowsNamed(QStringLiteral("^Velor$")).contains(mainWindow); }, kDesktopTimeoutMs),
                 qPrintable(QStringLiteral("the main window %1 stayed hidden; windows named Velor on screen: %2; its states: %3\n%4")
                                .arg(mainWindow, visibleWindowsNamed(QStringLiteral("^Velor$")).join(QLatin1Char(' ')),
                                     run(QStringLiteral("xprop"), {QStringLiteral("-id"), mainWindow, QStringLiteral("WM_STATE"),
                                                                   QStringLiteral("_NET_WM_STATE")}),
                                     QString::fromLocal8Bit(output + velor->readAll()))));
        QCOMPARE(velor->state(), QProcess::Running);
        // This display's OpenGL is Mesa drawing in software: Qt Quick draws on its software scene
        // graph instead. A child found that out (this home has no answer kept yet), so the driver
        // never came into this process.
        QVERIFY2(output.contains("MAC-START quick=software renderer=llvmpipe"), output.constData());
        QVERIFY2(output.contains(" probe=child"), output.constData());
        QFile maps(QStringLiteral("/proc/%1/maps").arg(velor->processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        for (const char *driver : {"_dri.so", "libgallium", "libLLVM", "libGLX_mesa", "libEGL_mesa"})
            QVERIFY2(!mapped.contains(driver), driver);
        QVERIFY2(output.contains("MAC-START frame=first"), output.constData());

        // Closed from the window manager, the window lets its scene go and Velor keeps running;
        // a start brings the window back.
        run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), mainWindow,
                                        QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+F4")});
        QVERIFY2(waitForOutput(*velor, output, "MAC-WINDOW scene=released"), output.constData());
        // Letting its pixel buffer go, it asks the display for no other one.
        QVERIFY2(!output.contains("xcb_shm"), output.constData());
        QVERIFY(QTest::qWaitFor([&] { return visibleWindowsNamed(QStringLiteral("^Velor$")).isEmpty(); }, kDesktopTimeoutMs));
        QCOMPARE(velor->state(), QProcess::Running);
        auto third = startVelor();
        QVERIFY(third->waitForFinished(kDesktopTimeoutMs));
        QVERIFY2(QTest::qWaitFor([&] { return !visibleWindowsNamed(QStringLiteral("^Velor$")).isEmpty(); }, kDesktopTimeoutMs),
                 "the closed main window never came back");

        if (!m_tray)
            QSKIP("DESKTOP TEST PARTLY SKIPPED: no tray program (trayer) for the tray icon and its menu");
        QVERIFY2(output.contains("MAC-START tray=shown"), output.constData());

        // The tray icon's menu: its last item quits.
        const QString icon = TrayMenu::iconWindow(*m_x, QStringLiteral("velor"), kDesktopTimeoutMs);
        QVERIFY2(!icon.isEmpty(), "no tray icon window");
        QVERIFY2(TrayMenu::open(*m_x, QStringLiteral("velor"), icon, 0, kDesktopTimeoutMs), "the tray menu never opened and took the keyboard");
        QVERIFY(m_x->xdotool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")}));
        QVERIFY2(velor->waitForFinished(kDesktopTimeoutMs), output.constData());
        output += velor->readAll();
        QCOMPARE(velor->exitStatus(), QProcess::NormalExit);
        QCOMPARE(velor->exitCode(), 0);
        QVERIFY2(output.contains("MAC-QUIT status=0"), output.constData());
        // The window's QML goes before the state it shows: no binding meets a deleted object.
        QVERIFY2(!output.contains("TypeError"), output.constData());
    }

    // A start as a user makes it, with no logging rules of their own, writes only what the user
    // needs: warnings and errors, in the program's words (a failed request names its HTTP status),
    // none of the diagnostics and no texts written for the screen.
    void aStartWritesOnlyWarningsAndErrors()
    {
        FakeBackend backend;
        QVERIFY(backend.isRunning());
        backend.respond(QStringLiteral("GET"), QStringLiteral("/config"), {{"status", 500}});
        QProcessEnvironment environment = m_environment;
        environment.remove(QStringLiteral("QT_LOGGING_RULES"));
        environment.insert(QStringLiteral("VELOR_BACKEND_URL"), backend.baseUrl().toString());
        QProcess velor;
        velor.setProcessEnvironment(environment);
        velor.setProcessChannelMode(QProcess::MergedChannels);
        velor.start(kVelor);
        QByteArray output;
        QVERIFY2(waitForOutput(velor, output, "MAC-CONFIG fetch failed error=HTTP 500"), output.constData());
        QVERIFY2(!TestHelpers::firstAnswer([] { return visibleWindowsNamed(QStringLiteral("^Velor$")); }, kDesktopTimeoutMs).isEmpty(),
                 "the main window never showed");
        velor.terminate();
        QVERIFY(velor.waitForFinished(kDesktopTimeoutMs));
        output += velor.readAll();

        // The message pattern: "<time> <category> <type>: <message>".
        static const QRegularExpression logLine(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT[\\d:.]+ (\\S+ )?(\\w+): (.*)$"));
        static const QRegularExpression otherPlatform(QStringLiteral("NSEvent|eventTap|[⌃⌘⌥⇧]"));
        int lines = 0;
        for (const QString &line : QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch match = logLine.match(line);
            if (!match.hasMatch())
                continue; // another program's words (a library's notice)
            ++lines;
            QVERIFY2(match.captured(2) == QLatin1String("warning") || match.captured(2) == QLatin1String("critical"), qPrintable(line));
            QVERIFY2(!otherPlatform.match(line).hasMatch(), qPrintable(line));
            const QString message = match.captured(3);
            QVERIFY2(std::none_of(message.begin(), message.end(), [](QChar c) { return c.script() == QChar::Script_Han; }),
                     qPrintable(line));
        }
        // A handful at most, where the diagnostics of a start are dozens.
        QVERIFY2(lines <= 6, output.constData());
    }
};

VELOR_TEST(DesktopRunTest)
#include "DesktopRunTest.moc"
