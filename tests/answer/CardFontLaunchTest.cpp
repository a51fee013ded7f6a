// The card font in the running application: the real `velor` program on the virtual display,
// against the fake backend, installs the font at launch and does not ask again on a second
// launch within the throttle.

#include "answer/CardFontRecords.h"
#include "support/FakeBackend.h"
#include "support/TestRegistry.h"

#include "fakes/CardFontFakes.h"
#include "CardFontTestFonts.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString kVelor = QStringLiteral(VELOR_BINARY_DIR "/bin/velor");

// Collects into output for as long as the program runs and searches all of it, since one read may
// end in the middle of a line. Gives up at the timeout or when the process ends; the last read
// picks up what was written just before the exit.
bool waitForOutput(QProcess &process, QByteArray &output, const QByteArray &line, int timeoutMs = 60000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!output.contains(line) && elapsed.elapsed() < timeoutMs && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        output += process.readAll();
    }
    output += process.readAll();
    return output.contains(line);
}

// Asks first (SIGTERM on Linux) so that the program can shut down in order, and kills it only
// after 15 seconds.
void stop(QProcess &process)
{
    process.terminate();
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

// The one test runs the program twice with the same environment, so the second launch finds the
// files of the first.
class CardFontLaunchTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QProcessEnvironment m_environment;

    // m_environment must be filled before this is called. It does not wait for the start: a
    // program that fails to start ends up as NotRunning, which ends waitForOutput. If a check
    // fails and the test returns early, the QProcess destructor kills the program.
    std::unique_ptr<QProcess> startVelor()
    {
        auto velor = std::make_unique<QProcess>();
        velor->setProcessEnvironment(m_environment);
        // readAll() would otherwise return standard output alone and miss lines logged to stderr.
        velor->setProcessChannelMode(QProcess::MergedChannels);
        velor->start(kVelor);
        return velor;
    }

private Q_SLOTS:
    void launchesWithTheCardFont()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("DESKTOP TEST SKIPPED: no X display (scripts/test starts Xvfb)");
        QVERIFY(QFile::exists(kVelor));
        const QString source = garamondFile();
        QVERIFY(!source.isEmpty());
        const QByteArray bytes = fileBytes(source);

        FakeBackend backend;
        QVERIFY(backend.isRunning());
        const QString url = backend.baseUrl().resolved(QUrl(QStringLiteral("fonts/card.otf"))).toString();
        backend.respond(QStringLiteral("GET"), QStringLiteral("/cards/font"),
                        Json::Value{{"json", {{"font", {{"id", "f1"}, {"name", "Card"}, {"url", Json::utf8(url)}, {"bytes", bytes.size()},
                                                        {"sha256", Json::utf8(sha256Of(bytes))}}}}}});
        backend.respond(QStringLiteral("GET"), QStringLiteral("/fonts/card.otf"), Json::Value{{"file", Json::utf8(source)}});

        m_environment = QProcessEnvironment::systemEnvironment();
        // Names the X11 plugin, so an offscreen setting inherited from the test run does not
        // apply.
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Home, config and data all point into the temporary folder, which keeps the user's own
        // files out of the test.
        m_environment.insert(QStringLiteral("HOME"), m_home.path());
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        QDir().mkpath(m_home.filePath(QStringLiteral("runtime")));
        // The XDG rules ask for a runtime directory that only its owner can access.
        QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
        // Not a usable bus address, so the program does not reach the session bus of the desktop.
        m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        m_environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        m_environment.insert(QStringLiteral("VELOR_BACKEND_URL"), backend.baseUrl().toString());

        // Must match the program's output byte for byte, hence the conversion to UTF-8.
        const QByteArray installed = QStringLiteral("CARD-FONT: 已启用 %1(%2 字节)").arg(sha256Of(bytes).left(8)).arg(bytes.size()).toUtf8();
        {
            auto velor = startVelor();
            QByteArray output;
            QVERIFY2(waitForOutput(*velor, output, installed), output.constData());
            stop(*velor);
        }
        const QString folder = m_home.filePath(QStringLiteral("data/Velor/card-fonts"));
        const CardFontState state = CardFontState::read(folder + QStringLiteral("/state.json"));
        QVERIFY(state.current);
        QCOMPARE(state.current->fileName, sha256Of(bytes) + QStringLiteral(".otf"));
        QVERIFY(QFile::exists(folder + QLatin1Char('/') + state.current->fileName));

        // A second launch within the throttle: no question to the backend.
        backend.reset();
        // Only the font file gets an answer again; /cards/font is left out, and the recorded
        // requests show whether it was asked for.
        backend.respond(QStringLiteral("GET"), QStringLiteral("/fonts/card.otf"), Json::Value{{"file", Json::utf8(source)}});
        {
            auto velor = startVelor();
            QByteArray output;
            // That no question was sent can only be judged at some later point in the launch; this
            // line of output marks it.
            QVERIFY2(waitForOutput(*velor, output, "MAC-START deferred=done"), output.constData());
            stop(*velor);
        }
        for (const FakeBackend::Request &request : backend.requests())
            QVERIFY2(request.path != QStringLiteral("/cards/font"), "asked again within the throttle");
    }
};

VELOR_TEST(CardFontLaunchTest)
#include "CardFontLaunchTest.moc"
