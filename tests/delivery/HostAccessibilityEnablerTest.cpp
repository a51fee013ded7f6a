/*
 * Checks when a host application is asked for its accessibility tree and when it must not be asked
 * again. Each test that counts requests builds its own Harness around fakes and hands an action to
 * requestsAfter, which returns how many requests that action caused. The main path is start()
 * followed by workspace activations, while gate calls considerHost directly and qualifies runs the
 * static check on real temporary folders. Besides the request count, the tests read asked(), the
 * pids already dealt with, and the log line written for a probe.
 */
#include "delivery/HostAccessibilityEnabler.h"
#include "platform/accessibility/AccessibilityTrust.h"

#include "fakes/FakeAccessibility.h"
#include "fakes/FakeWorkspace.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Trust state that a test can flip while the enabler is running. Because the tests change it after
// construction, the enabler has to read it anew for an activation and cannot keep the value it saw
// at start.
class ScriptedTrust final : public AccessibilityTrust {
public:
    bool trusted = true;
    [[nodiscard]] bool isTrusted() const override { return trusted; }
    void requestTrust() override {}
    [[nodiscard]] bool hasRequestedTrust() const override { return false; }
    void setMessagingTimeout(double) override {}
    [[nodiscard]] double messagingTimeout() const override { return 0.3; }
};

// Only the pid varies, so 300 followed by 301 looks like the same browser quitting and starting
// again. The name alone qualifies it, so no test needs an Electron layout at this path.
RunningApplication browser(qint32 pid)
{
    return RunningApplication{pid, QStringLiteral("Google-chrome"), QStringLiteral("chrome"), QStringLiteral("/opt/google/chrome")};
}

// Declaration order matters: the enabler is built from the three members above it and, being last,
// is destroyed before them.
struct Harness {
    FakeAccessibility ax;
    FakeWorkspace workspace;
    ScriptedTrust trust;
    HostAccessibilityEnabler enabler{workspace, ax, trust};

    // Returns the difference between two readings, so requests from earlier steps of a test do not
    // count. The wait comes before the second reading because a request may still be running when
    // the action returns; processEvents then handles what is queued for this thread before the
    // caller looks at asked() or the log.
    int requestsAfter(const std::function<void()> &action)
    {
        const int before = ax.hostRequests.load();
        action();
        enabler.waitForRequests();
        QCoreApplication::processEvents();
        return ax.hostRequests.load() - before;
    }
};

} // namespace

// Asking Chromium-family and Electron hosts for their accessibility tree once per process.
class HostAccessibilityEnablerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row after the first breaks exactly one condition and keeps the others good, so a
    // failing row names the condition that was not respected.
    void gate_data()
    {
        QTest::addColumn<qint32>("pid");
        QTest::addColumn<bool>("hasPath");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("passes") << qint32(300) << true << true << true;
        QTest::newRow("no process") << qint32(0) << true << true << false;
        QTest::newRow("own process") << qint32(QCoreApplication::applicationPid()) << true << true << false;
        QTest::newRow("no bundle path") << qint32(300) << false << true << false;
        QTest::newRow("access not granted") << qint32(300) << true << false << false;
    }
    void gate()
    {
        QFETCH(qint32, pid);
        QFETCH(bool, hasPath);
        QFETCH(bool, trusted);
        QFETCH(bool, recorded);
        Harness h;
        h.trust.trusted = trusted;
        // considerHost is called without start(), so no workspace notification plays a part in the
        // result.
        const int requests = h.requestsAfter([&] {
            h.enabler.considerHost(pid, hasPath ? std::optional<QString>(QStringLiteral("/opt/google/chrome")) : std::nullopt,
                                   QStringLiteral("Google-chrome/chrome"));
        });
        // A refused host must also stay out of asked(); otherwise it would count as dealt with and
        // be passed over once the condition is met.
        QCOMPARE(h.enabler.asked().contains(pid), recorded);
        QCOMPARE(requests, recorded ? 1 : 0);
    }

    // Layout entries are relative to the application's folder: a trailing slash makes a folder,
    // anything else an empty file. The identifier is window class, slash, executable, and either
    // half may be empty, as in "/chrome" and "Chromium/". A wholly empty string stands for no
    // identifier at all.
    void qualifies_data()
    {
        QTest::addColumn<QStringList>("layout");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<bool>("qualifies");
        QTest::newRow("electron asar") << QStringList{QStringLiteral("resources/app.asar")} << QStringLiteral("Slack/slack") << true;
        QTest::newRow("electron folder") << QStringList{QStringLiteral("resources/app/")} << QString() << true;
        // Creating this path also creates resources/app/, which qualifies in the row above. The
        // row therefore shows that out/vs inside it overrules the Electron match.
        QTest::newRow("editor layout") << QStringList{QStringLiteral("resources/app/out/vs/")} << QStringLiteral("Code/code") << false;
        QTest::newRow("chrome by executable") << QStringList{} << QStringLiteral("/chrome") << true;
        QTest::newRow("chromium by window class") << QStringList{} << QStringLiteral("Chromium/") << true;
        QTest::newRow("brave") << QStringList{} << QStringLiteral("Brave-browser/brave") << true;
        QTest::newRow("browser not listed") << QStringList{} << QStringLiteral("Firefox/firefox-esr") << false;
        QTest::newRow("no identifier") << QStringList{} << QString() << false;
    }
    void qualifies()
    {
        QFETCH(QStringList, layout);
        QFETCH(QString, identifier);
        QFETCH(bool, qualifies);
        QTemporaryDir folder;
        for (const QString &entry : layout) {
            if (entry.endsWith(QLatin1Char('/'))) {
                QVERIFY(QDir(folder.path()).mkpath(entry));
            } else {
                // Opening a file does not create its folders, so for resources/app.asar the parent
                // "resources" is made first. The file stays empty, since its presence is enough to
                // qualify.
                QVERIFY(QDir(folder.path()).mkpath(QFileInfo(entry).path()));
                QFile file(folder.filePath(entry));
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
        }
        QCOMPARE(HostAccessibilityEnabler::qualifies(folder.path(),
                                                        identifier.isEmpty() ? std::nullopt : std::optional<QString>(identifier)),
                 qualifies);
    }

    void oncePerProcess()
    {
        Harness h;
        TestHelpers::LogCapture log;
        h.enabler.start();
        h.enabler.start(); // a second start adds no observers
        QCOMPARE(h.requestsAfter([&] { h.workspace.activate(browser(300)); }), 1);
        QCOMPARE(h.requestsAfter([&] { h.workspace.activate(browser(300)); }), 0);
        QVERIFY(log.contains(QStringLiteral("MAC-TEXT host accessibility probed pid=300 result=0 tree=exposed")));
        // It quits and starts again: a new process, one more request.
        h.workspace.terminate(300);
        // Termination has to drop the pid, so that a number the system hands out again is not
        // mistaken for a process already asked.
        QVERIFY(!h.enabler.asked().contains(300));
        QCOMPARE(h.requestsAfter([&] { h.workspace.activate(browser(301)); }), 1);
    }

    // The browser is in front before start() and no activation follows, so the one request can
    // only come from start() looking at the current frontmost application.
    void frontmostAtStart()
    {
        Harness h;
        h.workspace.setFrontmost(browser(310));
        QCOMPARE(h.requestsAfter([&] { h.enabler.start(); }), 1);
    }

    void notQualifyingExaminedOnce()
    {
        Harness h;
        h.enabler.start();
        const RunningApplication other{320, QStringLiteral("Firefox"), QStringLiteral("firefox"), QStringLiteral("/usr/lib/firefox")};
        QCOMPARE(h.requestsAfter([&] { h.workspace.activate(other); }), 0);
        // The pid is recorded although no request was made: asked() holds hosts that were
        // examined, including those found not to qualify.
        QVERIFY(h.enabler.asked().contains(320));
    }

    // Separates failures that may pass from final answers. A host that did not reply, or an
    // interface that was off, leaves the tree unknown and is tried again; an unsupported attribute
    // is a real answer, so that host is left alone just as after success.
    void retries_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("retried");
        QTest::addColumn<QString>("line"); // what the log says was found
        QTest::newRow("no answer") << int(AccessibilityError::cannotComplete) << true << "result=-25204 tree=unknown";
        QTest::newRow("bus off") << int(AccessibilityError::apiDisabled) << true << "result=-25211 tree=unknown";
        QTest::newRow("no tree") << int(AccessibilityError::attributeUnsupported) << false << "result=-25205 tree=none";
        QTest::newRow("success") << int(AccessibilityError::success) << false << "result=0 tree=exposed";
    }
    void retries()
    {
        QFETCH(int, code);
        QFETCH(bool, retried);
        QFETCH(QString, line);
        Harness h;
        TestHelpers::LogCapture log;
        h.enabler.start();
        h.ax.hostAnswer = AccessibilityError(code);
        QCOMPARE(h.requestsAfter([&] { h.workspace.activate(browser(330)); }), 1);
        QVERIFY(log.contains(QStringLiteral("MAC-TEXT host accessibility probed pid=330 ") + line));
        // A retry depends on the pid being absent from asked(): after cannotComplete, 330 is not
        // there and the next activation makes a second request, while after success it stays and
        // the count is 0.
        QCOMPARE(h.enabler.asked().contains(330), !retried);
        QCOMPARE(h.requestsAfter([&] { h.workspace.activate(browser(330)); }), retried ? 1 : 0);
    }

    // An activation without trust must leave no trace, so the same process gets its request at its
    // next activation once access is granted, without having to restart.
    void untrustedThenGranted()
    {
        Harness h;
        h.enabler.start();
        h.trust.trusted = false;
        QCOMPARE(h.requestsAfter([&] { h.workspace.activate(browser(340)); }), 0);
        h.trust.trusted = true;
        QCOMPARE(h.requestsAfter([&] { h.workspace.activate(browser(340)); }), 1);
    }
};

VELOR_TEST(HostAccessibilityEnablerTest)
#include "HostAccessibilityEnablerTest.moc"
