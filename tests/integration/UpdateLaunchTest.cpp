// The real program updating itself (its copy that trusts the tests' throw-away update key):
// started from a per-user installation it offers the signed update the fake backend announces in
// its capsule, installs it after the capsule's warning and relaunches as the new build, which hands
// the focus back to the window that had it and says it was updated; started from the build tree it
// shows the release, and "安装更新" opens the download page. The program users run carries no
// trace of that key.
#include "app/SingleInstance.h"

#include "platform/updates/UpdateFeed.h"
#include "platform/updates/UpdateInstallation.h"

#include "support/LaunchedVelor.h"
#include "platform/preferences/Preferences.h"
#include "support/TestRegistry.h"
#include "support/UpdateFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>

#include <unistd.h>


namespace {

const QString kBuiltVelor = UpdateFixtures::updateTestProgram();

// True when the file holds `text` anywhere, in UTF-8 or in UTF-16 (as QStringLiteral stores
// it); none when it cannot be read.
std::optional<bool> fileContains(const QString &path, const QString &text)
{
    QFile file(path);
    if (text.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    QByteArray window;
    while (!file.atEnd()) {
        // The last bytes of the previous block go in front: a match across blocks still shows.
        window = window.right(utf16.size() - 1) + file.read(1 << 22);
        if (window.contains(utf8) || window.contains(utf16))
            return true;
    }
    return false;
}

QString env(const LaunchedVelor &velor, const QString &name)
{
    return const_cast<LaunchedVelor &>(velor).environment().value(name);
}

// The program without its debugging sections (a fraction of the sanitised build's size), at
// `path`; the copy itself when strip is missing.
bool placeProgram(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QProcess strip;
    strip.start(QStringLiteral("strip"), {QStringLiteral("--strip-debug"), QStringLiteral("-o"), path, kBuiltVelor});
    if (strip.waitForFinished(LaunchedVelor::kTimeoutMs) && strip.exitStatus() == QProcess::NormalExit && strip.exitCode() == 0)
        return true;
    return QFile::copy(kBuiltVelor, path);
}

// The program's optional modules (lib/velor beside bin/), which every build carries with it.
QStringList builtModules()
{
    const QDir folder(QStringLiteral(VELOR_BINARY_DIR "/lib/velor"));
    return folder.entryList({QStringLiteral("*.so")}, QDir::Files, QDir::Name);
}

// The build's modules in the version folder `version`, beside its bin/.
bool placeModules(const QString &version)
{
    const QString folder = version + QStringLiteral("/lib/velor");
    if (!QDir().mkpath(folder))
        return false;
    for (const QString &module : builtModules()) {
        if (!QFile::copy(QStringLiteral(VELOR_BINARY_DIR "/lib/velor/") + module, folder + QLatin1Char('/') + module))
            return false;
    }
    return true;
}

} // namespace

class UpdateLaunchTest : public QObject {
    Q_OBJECT

    QByteArray context(LaunchedVelor &velor) const { return velor.lastScreen() + velor.output().right(6000); }

    // Serves build 2 (version 2.0.0) of `archive` and points the program at the feed.
    static void announce(LaunchedVelor &velor, const QString &archive)
    {
        const QUrl base = velor.backend().baseUrl();
        velor.backend().respond(QStringLiteral("GET"), QStringLiteral("/velor-2.zip"),
                                {{"status", 200}, {"file", archive.toStdString()}, {"contentType", "application/zip"}});
        const UpdateFixtures::FeedItem item{QStringLiteral("2"), QStringLiteral("2.0.0"), base.resolved(QUrl(QStringLiteral("velor-2.zip"))),
                                            QFileInfo(archive).size(), UpdateFixtures::sign(archive), UpdateFeed::currentArchitecture(), {}};
        velor.backend().respond(QStringLiteral("GET"), QStringLiteral("/appcast.xml"),
                                {{"status", 200}, {"body", UpdateFixtures::feed({item}).toStdString()}, {"contentType", "application/rss+xml"}});
        velor.environment().insert(QStringLiteral("VELOR_UPDATE_FEED_URL"), base.resolved(QUrl(QStringLiteral("appcast.xml"))).toString());
        velor.environment().insert(QStringLiteral("VELOR_BUILD_VERSION"), QStringLiteral("1"));
        velor.environment().insert(QStringLiteral("VELOR_SHORT_VERSION"), QStringLiteral("1.0.0"));
        auto preferences = velor.preferences();
        preferences->setValue(QStringLiteral("velor.ui.language"), QStringLiteral("zh-Hans"));
        preferences->flush();
    }

    static QString activeWindow(LaunchedVelor &velor)
    {
        return velor.x().xdotoolLines({QStringLiteral("getactivewindow")}).value(0);
    }

private slots:
    // bin/velor trusts only a key its build was configured with; the tests' copy holds theirs.
    void programUsersRunHoldsNoTestKey()
    {
        const QString key = UpdateFixtures::publicKey();
        QCOMPARE(fileContains(QStringLiteral(VELOR_BINARY_DIR "/bin/velor"), key), std::optional<bool>(false));
        QCOMPARE(fileContains(kBuiltVelor, key), std::optional<bool>(true));
    }

    void installedCopyUpdatesAndRelaunchesQuietly()
    {
        LaunchedVelor velor;
        if (!velor.skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("UPDATE LAUNCH TEST SKIPPED: ") + velor.skipReason()));
        QVERIFY2(velor.failure().isEmpty(), qPrintable(velor.failure()));
        if (QStandardPaths::findExecutable(QStringLiteral("xmessage")).isEmpty())
            QSKIP("UPDATE LAUNCH TEST SKIPPED: no xmessage (x11-utils)");

        // The per-user installation of build 1, started through its own versions folder.
        const UpdateInstallation installation(env(velor, QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/velor"));
        const QString installed = installation.versionFolder(QStringLiteral("1")) + QStringLiteral("/bin/velor");
        QVERIFY(placeProgram(installed));
        QVERIFY(!builtModules().isEmpty());
        QVERIFY(placeModules(installation.versionFolder(QStringLiteral("1"))));
        QVERIFY(QFile::link(QStringLiteral("versions/1"), installation.currentLink()));
        // Build 2: the same program, told by its launcher that it is build 2, with its modules.
        const QString archive = velor.folder(QStringLiteral("feed")) + QStringLiteral("/velor-2.zip");
        Json::Value entries = Json::Value::array(
            {{{"name", "bin/velor"}, {"mode", "755"},
              {"text", "#!/bin/sh\nVELOR_BUILD_VERSION=2 VELOR_SHORT_VERSION=2.0.0 exec \"$(dirname \"$0\")/velor-program\" \"$@\"\n"}},
             {{"name", "bin/velor-program"}, {"mode", "755"}, {"file", installed.toStdString()}}});
        for (const QString &module : builtModules())
            entries.push_back({{"name", ("lib/velor/" + module).toStdString()},
                               {"mode", "755"},
                               {"file", (installation.versionFolder(QStringLiteral("1")) + "/lib/velor/" + module).toStdString()}});
        QVERIFY(UpdateFixtures::makeArchive(archive, entries, true));
        announce(velor, archive);

        // The user's own application has the focus when the new version starts.
        QProcess message;
        QVERIFY(velor.startOnDisplay(message, QStringLiteral("xmessage"),
                                     {QStringLiteral("-name"), QStringLiteral("updatefocus"), QStringLiteral("keep the focus")}));
        QString messageWindow;
        QVERIFY(QTest::qWaitFor(
            [&] {
                messageWindow = velor.x().xdotoolLines({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--classname"),
                                                    QStringLiteral("updatefocus")})
                                    .value(0);
                return !messageWindow.isEmpty();
            },
            LaunchedVelor::kTimeoutMs));

        velor.setProgram(installed);
        velor.setOutputFile(velor.folder(QStringLiteral("logs")) + QStringLiteral("/velor.log"));
        QVERIFY2(velor.start(), context(velor).constData());
        // The user goes on in their application; the capsule takes no focus.
        QVERIFY(velor.x().xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), messageWindow}));
        // The offer in the capsule; its "更新" starts the capsule's installation.
        QVERIFY2(velor.click(QStringLiteral("更新")), context(velor).constData());
        QVERIFY2(velor.waitForOutput("MAC-UPDATE capsule=install"), context(velor).constData());
        QVERIFY2(velor.waitForOutput("MAC-UPDATE relaunched build=2 pid="), context(velor).constData());
        const auto pidMatch = QRegularExpression(QStringLiteral("relaunched build=2 pid=(\\d+)")).match(QString::fromUtf8(velor.output()));
        QVERIFY(pidMatch.hasMatch());
        const qint64 relaunched = pidMatch.captured(1).toLongLong();
        struct Ender {
            qint64 pid;
            ~Ender()
            {
                ::kill(pid_t(pid), SIGTERM);
                UpdateInstallation::waitForProcessEnd(pid, std::chrono::seconds(30));
            }
        } ender{relaunched};
        QVERIFY(velor.process().waitForFinished(LaunchedVelor::kTimeoutMs));
        QCOMPARE(QFileInfo(installation.currentLink()).symLinkTarget(), QFileInfo(installation.versionFolder(QStringLiteral("2"))).absoluteFilePath());
        // The new build's modules are where its program looks for them.
        for (const QString &module : builtModules())
            QVERIFY2(QFileInfo(installation.versionFolder(QStringLiteral("2")) + "/lib/velor/" + module).isReadable(), qPrintable(module));

        // The new build starts once the old one ended, quietly.
        QVERIFY2(velor.waitForOutput("MAC-START after-update previous=ended"), context(velor).constData());
        // The old build wrote its own start-up lines into the same output before.
        const qsizetype relaunch = velor.output().indexOf("MAC-START after-update previous=ended");
        QVERIFY2(velor.waitForOutputAfter(relaunch, "MAC-UPDATE quiet-relaunch build=2 frontmost=remembered"), context(velor).constData());
        QVERIFY2(velor.waitForOutputAfter(relaunch, "MAC-START updated-notice=shown"), context(velor).constData());
        QVERIFY2(velor.waitForOutputAfter(relaunch, "MAC-START deferred=done"), context(velor).constData());
        QVERIFY(QTest::qWaitFor([&] { return activeWindow(velor) == messageWindow; }, LaunchedVelor::kTimeoutMs));

        // Something activates Velor right after its start (a second start does): the focus goes back once more.
        const qsizetype from = velor.output().size();
        SingleInstance second(SingleInstance::socketPathUnder(env(velor, QStringLiteral("HOME"))));
        QCOMPARE(second.forwardOrListen({}), SingleInstance::Outcome::forwarded);
        QVERIFY2(velor.waitForOutputAfter(from, "MAC-UPDATE yield=frontmost"), context(velor).constData());
        QVERIFY(QTest::qWaitFor([&] { return activeWindow(velor) == messageWindow; }, LaunchedVelor::kTimeoutMs));
        message.terminate();
        message.waitForFinished(5000);
    }

    void buildTreeShowsTheReleaseAndOpensTheDownloadPage()
    {
        LaunchedVelor velor;
        if (!velor.skipReason().isEmpty())
            QSKIP(qPrintable(QStringLiteral("UPDATE LAUNCH TEST SKIPPED: ") + velor.skipReason()));
        QVERIFY2(velor.failure().isEmpty(), qPrintable(velor.failure()));
        if (!velor.startTray())
            QSKIP("UPDATE LAUNCH TEST SKIPPED: no tray program (trayer) for the status menu");

        const QString archive = velor.folder(QStringLiteral("feed")) + QStringLiteral("/velor-2.zip");
        QVERIFY(UpdateFixtures::makeArchive(archive, Json::Value::array({{{"name", "bin/velor"}, {"mode", "755"}, {"text", "#!/bin/sh\n"}}})));
        announce(velor, archive);
        const QString browserLog = velor.folder(QStringLiteral("browser")) + QStringLiteral("/opened.txt");
        const QString downloadPage = velor.backend().baseUrl().resolved(QUrl(QStringLiteral("download"))).toString();
        velor.environment().insert(QStringLiteral("VELOR_DOWNLOAD_URL"), downloadPage);
        velor.environment().insert(QStringLiteral("VELOR_FAKE_BROWSER_LOG"), browserLog);
        velor.environment().insert(QStringLiteral("VELOR_FAKE_BROWSER_PLAY"), QStringLiteral("none"));
        velor.setProgram(kBuiltVelor);
        QVERIFY2(velor.start(), context(velor).constData());

        // The release is offered in the capsule first (its window is up before the menu's).
        QVERIFY2(velor.waitForScreen([](const QList<LaunchedVelor::Shown> &shown) { return LaunchedVelor::button(shown, QStringLiteral("更新")).has_value(); }),
                 context(velor).constData());
        // The tray menu's "检查更新…", from the end of the menu: quit, check for updates.
        QVERIFY2(velor.pickFromStatusMenu(2), qPrintable(velor.failure() + QString::fromUtf8(context(velor))));
        QVERIFY2(velor.click(QStringLiteral("安装更新")), context(velor).constData());
        QVERIFY2(velor.waitForOutput("MAC-UPDATE install=download-page"), context(velor).constData());
        QFile opened(browserLog);
        QVERIFY(QTest::qWaitFor([&] { return opened.exists() && opened.size() > 0; }, LaunchedVelor::kTimeoutMs));
        QVERIFY(opened.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(opened.readAll()).trimmed(), downloadPage);
        // Nothing of the build tree or the data folder was written.
        QVERIFY(!QFileInfo::exists(env(velor, QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/velor/versions")));
    }
};

VELOR_TEST(UpdateLaunchTest)
#include "UpdateLaunchTest.moc"
