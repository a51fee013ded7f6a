/*
 * Runs the feed-driven updater from start to finish against a local TLS backend and a throw-away
 * installation in a temporary folder. serve() publishes a signed zip and a feed that announces it
 * as build 42, framework() builds an updater that believes it is running build 41, and a recording
 * driver answers its callbacks while logging them. The tests then compare that log, in exact
 * order, with the state left on disk: the version folders, the current and previous links and the
 * download folder. Waiting is done by spinning the event loop until the log shows an end marker.
 */
#include "updates/FeedUpdateFramework.h"

#include "platform/updates/UpdateFeed.h"
#include "platform/updates/UpdateInstallation.h"
#include "platform/updates/UpdateSignature.h"

#include "fakes/RecordingUrlOpener.h"
#include "support/FakeBackend.h"
#include "support/LoopbackTls.h"
#include "platform/preferences/Preferences.h"
#include "support/TestRegistry.h"
#include "support/UpdateFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// An upper bound only: qWaitFor returns as soon as its condition holds, so a passing test does not
// spend this time.
constexpr int kWaitMs = 60000;

// Logs every callback in a short form and answers as the application would: install whenever
// asked, retry the termination, acknowledge.
class RecordingDriver final : public UpdateUserDriver {
public:
    QStringList log;
    bool installReady = true;
    UpdateChoice answer = UpdateChoice::install;
    // A session ends in one of two ways: an install that hands over to the new version logs "quit"
    // through the configuration's quit function, and the other endings log "dismissInstallation".
    // contains() compares whole entries, so an entry such as "installing 0" does not count as an
    // end.
    bool done() const
    {
        return log.contains(QStringLiteral("quit")) || log.contains(QStringLiteral("dismissInstallation"));
    }

    void permissionRequest(std::function<void(Permission)> reply) override
    {
        log << QStringLiteral("permission");
        // The reply is given inside the callback, so the framework must cope with being re-entered
        // before permissionRequest returns. The other replies and acknowledgements here work the
        // same way.
        reply({true, false});
    }
    void userInitiatedCheckStarted(Callback) override { log << QStringLiteral("checking"); }
    void updateFound(const UpdateItem &item, bool userInitiated, Reply reply) override
    {
        log << QStringLiteral("found %1 %2").arg(item.build, userInitiated ? QStringLiteral("user") : QStringLiteral("background"));
        reply(answer);
        // A second, opposite answer checks that a reply counts once. After install it says
        // dismiss, yet the install test still expects "download" next; after dismiss it says
        // install, yet the background check still expects "dismissInstallation" next.
        reply(answer == UpdateChoice::install ? UpdateChoice::dismiss : UpdateChoice::install); // ignored
    }
    void focusFoundUpdate() override { log << QStringLiteral("focus"); }
    void releaseNotesDownloaded(const QByteArray &) override { log << QStringLiteral("notes"); }
    void releaseNotesFailed(const QString &) override { log << QStringLiteral("notes failed"); }
    void noUpdateFound(const QString &, Callback acknowledgement) override
    {
        log << QStringLiteral("none");
        acknowledgement();
    }
    void updateError(const QString &error, Callback acknowledgement) override
    {
        log << QStringLiteral("error");
        lastError = error;
        acknowledgement();
    }
    void downloadStarted(Callback) override { log << QStringLiteral("download"); }
    void expectedContentLength(quint64 length) override { log << QStringLiteral("length %1").arg(length); }
    // Chunks are summed, not logged, because their number depends on how the network splits the
    // body; a log entry for each would make the exact log comparisons unstable. extractionProgress
    // counts its calls for the same reason.
    void dataReceived(quint64 length) override { received += length; }
    void extractionStarted() override { log << QStringLiteral("extract"); }
    void extractionProgress(double) override { ++extractionReports; }
    void readyToInstall(Reply reply) override
    {
        log << QStringLiteral("ready");
        reply(installReady ? UpdateChoice::install : UpdateChoice::dismiss);
    }
    void installing(bool terminated, Callback retry) override
    {
        // The bool is formatted as a number, so false gives "installing 0" and true gives
        // "installing 1"; the expected logs rely on that spelling.
        log << QStringLiteral("installing %1").arg(terminated);
        retry();
    }
    void installedAndRelaunched(bool relaunched, Callback acknowledgement) override
    {
        log << QStringLiteral("relaunched %1").arg(relaunched);
        acknowledgement();
    }
    void dismissInstallation() override { log << QStringLiteral("dismissInstallation"); }
    void validUpdateFound(const UpdateItem &item) override { log << QStringLiteral("valid ") + item.build; }
    void didNotFindUpdate() override { log << QStringLiteral("not found"); }

    quint64 received = 0;
    int extractionReports = 0;
    QString lastError;
};

} // namespace

// Qt Test runs initTestCase once, then init before each test function and each data row, so the
// backend is shared while the folder, the links and the running build start afresh. Tests declare
// the driver before the framework, so that the framework, which refers to it, is destroyed first.
class UpdateFrameworkTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LoopbackTls> m_tls;
    // Built from the certificate files of m_tls and therefore released before it, both in
    // cleanupTestCase and by the reverse order of member destruction.
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<QTemporaryDir> m_folder;
    // Path of the program in versions/41, set by init(); framework() uses it as the running
    // executable unless a test passes another one.
    QString m_running;

    QString path(const QString &name) const { return m_folder->filePath(name); }
    QString root() const { return path(QStringLiteral("velor")); }

    // Serves the archive and a feed announcing it as build 42; `length` and `signature` default
    // to the archive's own.
    void serve(const QString &archive, std::optional<qint64> length = {}, std::optional<QByteArray> signature = {},
               const Json::Value &extra = Json::Value::object())
    {
        const qint64 size = QFileInfo(archive).size();
        Json::Value response{{"status", 200}, {"file", archive.toStdString()}, {"contentType", "application/zip"}};
        // Keys in extra are added to the archive's response or replace those already there; the
        // truncated case uses this to add "truncate" without touching the feed.
        response.update(extra);
        m_backend->respond(QStringLiteral("GET"), QStringLiteral("/velor-42.zip"), response);
        // The length and the signature can be overridden separately, so a test can make the feed
        // disagree with the served bytes in one respect only. A signature taken here by default
        // matches the file as it is now, so a test that alters the archive after signing has to
        // pass the earlier signature itself.
        UpdateFixtures::FeedItem item{QStringLiteral("42"), QStringLiteral("1.4.0"), m_backend->tlsBaseUrl().resolved(QUrl(QStringLiteral("velor-42.zip"))),
                                      length.value_or(size), signature.value_or(UpdateFixtures::sign(archive)),
                                      UpdateFeed::currentArchitecture(), {}};
        m_backend->respond(QStringLiteral("GET"), QStringLiteral("/feed.xml"),
                           {{"status", 200}, {"body", UpdateFixtures::feed({item}).toStdString()}, {"contentType", "application/rss+xml"}});
    }
    // Returns an empty string when the archive could not be made, so callers can check for that
    // before serving it.
    QString archive(const QString &name, Json::Value entries)
    {
        const QString file = path(name + QStringLiteral(".zip"));
        if (!UpdateFixtures::makeArchive(file, entries))
            return {};
        return file;
    }
    // The smallest tree that installs: a launcher marked executable, a plain file, and a relative
    // link that stays inside the tree, since lib/../share/velor/readme.txt is
    // share/velor/readme.txt. The fault cases start from this list, so what they add is the only
    // thing wrong with the archive.
    static Json::Value goodEntries()
    {
        return Json::Value::array({{{"name", "bin/velor"}, {"mode", "755"}, {"text", UpdateFixtures::recordingLauncher().toStdString()}},
                                   {{"name", "share/velor/readme.txt"}, {"text", "new"}},
                                   {{"name", "lib/libvelor.so"}, {"link", "../share/velor/readme.txt"}}});
    }
    // The returned framework keeps a reference to the driver through the quit function and a plain
    // pointer to m_preferences. Calling this again replaces m_preferences, so a framework from an
    // earlier call must be gone by then.
    std::unique_ptr<FeedUpdateFramework> framework(RecordingDriver &driver, const QString &executable = {})
    {
        FeedUpdateFramework::Configuration configuration;
        configuration.feedURL = m_backend->tlsBaseUrl().resolved(QUrl(QStringLiteral("feed.xml")));
        configuration.publicKey = UpdateSignature::decodePublicKey(UpdateFixtures::publicKey());
        // One below the announced build 42, so the served item counts as an update.
        configuration.runningBuild = QStringLiteral("41");
        configuration.executablePath = executable.isEmpty() ? m_running : executable;
        configuration.installationRoot = root();
        configuration.downloadPage = QUrl(QStringLiteral("https://velor.example/download"));
        configuration.downloadFolder = path(QStringLiteral("downloads"));
        // A made-up number that is easy to recognise: the relaunched program writes down its
        // arguments, and the install test looks for 4242 among them.
        configuration.processIdentifier = 4242;
        // Logging takes the place of ending the process, which would end the test run as well.
        configuration.quit = [&driver] { driver.log << QStringLiteral("quit"); };
        m_preferences = Preferences::inMemory();
        configuration.preferences = m_preferences.get();
        return std::make_unique<FeedUpdateFramework>(driver, std::move(configuration));
    }
    QStringList versions() const
    {
        // Hidden entries are included so that a left-over staging folder, whose name starts with a
        // dot, shows up as a difference. QDir sorts by name by default, which makes the list
        // comparable with a fixed one.
        return QDir(root() + QStringLiteral("/versions")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    // symLinkTarget() gives an absolute path even for a relative link, hence the comparisons with
    // absoluteFilePath(). It is empty if the link does not exist.
    QString current() const { return QFileInfo(root() + QStringLiteral("/current")).symLinkTarget(); }
    std::unique_ptr<Preferences> m_preferences;

private slots:
    void initTestCase()
    {
        // serve() signs each archive with this key, so without it the tests would fail later and
        // less clearly.
        QVERIFY2(!UpdateFixtures::privateKeyFile().isEmpty() && QFileInfo::exists(UpdateFixtures::privateKeyFile()),
                 "the test build makes a throw-away update key (update-test-key/ in the build folder)");
        m_tls = std::make_unique<LoopbackTls>();
        QVERIFY(m_tls->isValid());
        m_backend = std::make_unique<FakeBackend>(m_tls->files());
        QVERIFY(m_backend->isRunning());
    }
    void cleanupTestCase()
    {
        m_backend.reset();
        m_tls.reset();
    }
    void init()
    {
        m_backend->reset();
        // Replacing the pointer destroys the previous QTemporaryDir, which deletes its folder with
        // whatever the last test installed there.
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(path(QStringLiteral("downloads"))));
        // The running per-user installation: build 41.
        QVERIFY(QDir().mkpath(root() + QStringLiteral("/versions/41/bin")));
        m_running = root() + QStringLiteral("/versions/41/bin/velor");
        QFile program(m_running);
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\n");
        program.close();
        QVERIFY(program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // The first argument is the link's text and the second its place. The text is relative, so
        // it is resolved from root(), where the link lies, and not from the working directory.
        QVERIFY(QFile::link(QStringLiteral("versions/41"), root() + QStringLiteral("/current")));
    }

    void feedReading_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<int>("order");
        // Compared part by part, 10 is greater than 9, so the order is 1; as text, "1.10" would
        // sort before "1.9".
        QTest::newRow("numeric, not text") << QStringLiteral("1.10") << QStringLiteral("1.9") << 1;
        QTest::newRow("missing parts are 0") << QStringLiteral("2") << QStringLiteral("2.0") << 0;
        QTest::newRow("older") << QStringLiteral("41") << QStringLiteral("42") << -1;
        // 9 stands for "no result": compareBuilds returns an empty optional for a text that is not
        // a build, and the test turns that into 9, which cannot be mistaken for -1, 0 or 1.
        QTest::newRow("not a build") << QStringLiteral("1.2b") << QStringLiteral("1") << 9;
    }
    void feedReading()
    {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(int, order);
        QCOMPARE(UpdateFeed::compareBuilds(left, right).value_or(9), order);
    }

    void newestItemForThisArchitecture()
    {
        const QByteArray signature(64, 'x');
        const QUrl url(QStringLiteral("https://u.example/a.zip"));
        const QString arch = UpdateFeed::currentArchitecture();
        // Each item other than 43 is ruled out by one property: 50 is for another architecture, 44
        // has a plain http address, and 40 is older than the running 41. Both 50 and 44 carry
        // higher builds than 43, so ignoring either rule would change the answer.
        const QByteArray document = UpdateFixtures::feed({{QStringLiteral("43"), QStringLiteral("1.5"), url, 10, signature, arch, {}},
                                                          {QStringLiteral("50"), QStringLiteral("2.0"), url, 10, signature, QStringLiteral("other"), {}},
                                                          {QStringLiteral("44"), QStringLiteral("1.6"), QUrl(QStringLiteral("http://u.example/a.zip")), 10, signature, arch, {}},
                                                          {QStringLiteral("40"), QStringLiteral("1.3"), url, 10, signature, arch, {}}});
        const auto newest = UpdateFeed::newestUpdate(document, QStringLiteral("41"), arch);
        QVERIFY(newest);
        QCOMPARE(newest->build, QStringLiteral("43"));
        // An update has to be strictly newer: with 43 running, the item for 43 is no longer
        // offered and nothing else qualifies.
        QVERIFY(!UpdateFeed::newestUpdate(document, QStringLiteral("43"), arch));
        // A document type declaration is refused before anything of it is used.
        QString error;
        QVERIFY(!UpdateFeed::parse("<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x \"y\">]><rss><channel/></rss>", &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!UpdateFeed::parse(QByteArray(UpdateFeed::kMaxBytes + 1, ' ')));
    }

    void checkDownloadVerifyUnpackInstallRelaunch()
    {
        const QString file = archive(QStringLiteral("good"), goodEntries());
        QVERIFY(!file.isEmpty());
        serve(file);
        RecordingDriver driver;
        auto updates = framework(driver);
        QVERIFY(updates->isPerUserInstallation());
        QString error;
        QVERIFY(updates->start(&error));
        updates->checkForUpdates();
        QVERIFY(QTest::qWaitFor([&] { return driver.done(); }, kWaitMs));
        const qint64 size = QFileInfo(file).size();
        // The whole list is compared, so an extra, absent or reordered callback fails the test.
        // "quit" comes after "relaunched 1": the new version is started before the old one is
        // asked to end.
        QCOMPARE(driver.log, QStringList({QStringLiteral("permission"), QStringLiteral("checking"), QStringLiteral("valid 42"),
                                          QStringLiteral("found 42 user"), QStringLiteral("download"),
                                          QStringLiteral("length %1").arg(size), QStringLiteral("extract"), QStringLiteral("ready"),
                                          QStringLiteral("installing 0"), QStringLiteral("relaunched 1"), QStringLiteral("quit")}));
        QCOMPARE(driver.received, quint64(size));
        QVERIFY(driver.extractionReports >= 1);
        QCOMPARE(current(), QFileInfo(root() + QStringLiteral("/versions/42")).absoluteFilePath());
        // The version that was running stays reachable through the previous link, which also
        // matters for the pruning below.
        QCOMPARE(QFileInfo(root() + QStringLiteral("/previous")).symLinkTarget(), QFileInfo(root() + QStringLiteral("/versions/41")).absoluteFilePath());
        const QFileInfo installed(root() + QStringLiteral("/versions/42/bin/velor"));
        QVERIFY(installed.isExecutable());
        // The link must arrive as a link, not as a copy of the file, and must resolve inside the
        // new version's own tree.
        QCOMPARE(QFileInfo(root() + QStringLiteral("/versions/42/lib/libvelor.so")).symLinkTarget(),
                 QFileInfo(root() + QStringLiteral("/versions/42/share/velor/readme.txt")).absoluteFilePath());
        // The new version was started with the old one's identifier.
        QFile relaunched(root() + QStringLiteral("/versions/42/relaunched"));
        // The new program is a separate process and may still be starting when "quit" is logged.
        // Waiting for a size above 0 also covers the moment when the file exists but is still
        // empty.
        QVERIFY(QTest::qWaitFor([&] { return relaunched.exists() && relaunched.size() > 0; }, kWaitMs));
        QVERIFY(relaunched.open(QIODevice::ReadOnly));
        QCOMPARE(relaunched.readAll(), QByteArray("--after-update\n4242\n"));
        QVERIFY(QDir(path(QStringLiteral("downloads"))).isEmpty());
        QVERIFY(m_preferences->numberValue(FeedUpdateFramework::kLastCheckTimeKey));

        // The next start of the new version keeps it and the previous one, and removes older ones.
        QVERIFY(QDir().mkpath(root() + QStringLiteral("/versions/40/bin")));
        QVERIFY(QDir().mkpath(root() + QStringLiteral("/versions/.staging-left-over")));
        // The two removed are 40 and the staging folder. 42 stays as the target of current and 41
        // as the target of previous.
        QCOMPARE(UpdateInstallation(root()).pruneVersions().size(), 2);
        QCOMPARE(versions(), QStringList({QStringLiteral("41"), QStringLiteral("42")}));
    }

    void faultsEndInTheErrorWithNothingInstalled_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("tampered archive") << QStringLiteral("tampered");
        QTest::newRow("truncated download") << QStringLiteral("truncated");
        QTest::newRow("longer than announced") << QStringLiteral("longer");
        QTest::newRow("shorter than announced") << QStringLiteral("shorter");
        QTest::newRow("a .. entry") << QStringLiteral("dotdot");
        QTest::newRow("a link out of the tree") << QStringLiteral("link");
        QTest::newRow("a link made through a link") << QStringLiteral("linkThroughLink");
        QTest::newRow("a link whose target runs through a link") << QStringLiteral("targetThroughLink");
        QTest::newRow("zip bomb") << QStringLiteral("bomb");
        QTest::newRow("no program") << QStringLiteral("noprogram");
    }
    // Each row breaks one thing and must end alike: an error, then the dismissal, with build 41
    // still current and no trace in the versions or download folders. Faults inside the archive
    // are built in before signing, so the signature is valid and it is the unpacking that has to
    // refuse them.
    void faultsEndInTheErrorWithNothingInstalled()
    {
        QFETCH(QString, fault);
        Json::Value entries = goodEntries();
        if (fault == QLatin1String("dotdot"))
            entries.push_back({{"name", "../escaped"}, {"text", "x"}});
        if (fault == QLatin1String("link"))
            entries.push_back({{"name", "lib/out"}, {"link", "../../../../etc/passwd"}});
        // Each link alone stays inside by its text; the second is made, or leads, through the
        // first, which points back at the top of the tree.
        if (fault == QLatin1String("linkThroughLink")) {
            // Seen from d, ".." is the top of the tree, so d/x is an allowed link that leads back
            // there.
            entries.push_back({{"name", "d/x"}, {"link", ".."}});
            // By its text this link lies two folders deep, and "../.." only reaches the top of the
            // tree. Created through d/x it would really lie at the top, and "../.." would then
            // lead two levels above the tree.
            entries.push_back({{"name", "d/x/y"}, {"link", "../.."}});
        }
        if (fault == QLatin1String("targetThroughLink")) {
            entries.push_back({{"name", "d/x"}, {"link", ".."}});
            // By its text d/x/.. is just d. Followed on disk, d/x is the top of the tree, so the
            // ".." after it leads to the folder above.
            entries.push_back({{"name", "out"}, {"link", "d/x/.."}});
        }
        // 64 << 20 is 67108864, or 64 MiB of zeros, a run that deflate can shrink about a
        // thousandfold, so a small download would grow enormously when unpacked.
        if (fault == QLatin1String("bomb"))
            entries.push_back({{"name", "share/velor/padding.bin"}, {"zeros", 64 << 20}});
        if (fault == QLatin1String("noprogram"))
            entries = Json::Value::array({{{"name", "share/velor/readme.txt"}, {"text", "new"}}});
        const QString file = archive(fault, entries);
        QVERIFY(!file.isEmpty());
        const qint64 size = QFileInfo(file).size();
        // Signed before the tampering below, so that the signature belongs to the untouched bytes.
        const QByteArray signature = UpdateFixtures::sign(file);
        QCOMPARE(signature.size(), 64);
        if (fault == QLatin1String("tampered")) {
            QFile bytes(file);
            QVERIFY(bytes.open(QIODevice::ReadWrite));
            bytes.seek(size / 2);
            // peek() leaves the position where it is, so the write replaces the byte just read
            // instead of the next one. Flipping one bit keeps the file's size, so the announced
            // length still matches and only the signature can reveal the change. The file closes
            // at the end of this block, which flushes the byte before serve() publishes the
            // archive.
            const char flipped = char(bytes.peek(1).at(0) ^ 1);
            bytes.write(&flipped, 1);
        }
        std::optional<qint64> length;
        // The row names describe the download as seen from the feed: for an archive of 1000 bytes,
        // "longer" announces 990 and "shorter" announces 1010, while the server sends the full
        // 1000 in both cases.
        if (fault == QLatin1String("longer"))
            length = size - 10;
        if (fault == QLatin1String("shorter"))
            length = size + 10;
        serve(file, length, signature, fault == QLatin1String("truncated") ? Json::Value{{"truncate", size / 2}} : Json::Value::object());

        RecordingDriver driver;
        auto updates = framework(driver);
        QVERIFY(updates->start(nullptr));
        updates->checkForUpdates();
        QVERIFY(QTest::qWaitFor([&] { return driver.done(); }, kWaitMs));
        QVERIFY2(driver.log.contains(QStringLiteral("error")), qPrintable(driver.log.join(QLatin1Char(','))));
        // done() is also true after "quit", so the last entry is checked to make sure that the
        // session was dismissed and did not hand over to a new version.
        QCOMPARE(driver.log.last(), QStringLiteral("dismissInstallation"));
        QVERIFY(!driver.log.contains(QStringLiteral("ready")));
        QCOMPARE(versions(), QStringList{QStringLiteral("41")});
        QCOMPARE(current(), QFileInfo(root() + QStringLiteral("/versions/41")).absoluteFilePath());
        QVERIFY(QDir(path(QStringLiteral("downloads"))).isEmpty());
        // Nothing was unpacked before the signature was checked.
        if (fault == QLatin1String("tampered"))
            QVERIFY(!driver.log.contains(QStringLiteral("extract")));
    }

    void aRunOutsideTheInstallationOpensTheDownloadPage()
    {
        const QString file = archive(QStringLiteral("good"), goodEntries());
        serve(file);
        RecordingUrlOpenerScope opener;
        RecordingDriver driver;
        // The test program itself lies outside root(), so it does not count as part of the
        // per-user installation even though one exists there.
        auto updates = framework(driver, QCoreApplication::applicationFilePath());
        QVERIFY(!updates->isPerUserInstallation());
        QVERIFY(updates->start(nullptr));
        updates->checkForUpdates();
        QVERIFY(QTest::qWaitFor([&] { return driver.done(); }, kWaitMs));
        // The driver still answers install, but there is no "download" entry: the answer leads to
        // the download page, and the session is dismissed with nothing fetched or changed.
        QCOMPARE(driver.log, QStringList({QStringLiteral("permission"), QStringLiteral("checking"), QStringLiteral("valid 42"),
                                          QStringLiteral("found 42 user"), QStringLiteral("dismissInstallation")}));
        QCOMPARE(opener.opener.opened, QList<QUrl>{QUrl(QStringLiteral("https://velor.example/download"))});
        QCOMPARE(versions(), QStringList{QStringLiteral("41")});
    }

    void probeReportsToTheDelegateOnly()
    {
        serve(archive(QStringLiteral("good"), goodEntries()));
        RecordingDriver driver;
        auto updates = framework(driver);
        QVERIFY(updates->start(nullptr));
        updates->checkForUpdateInformation();
        // done() would not serve here, because a probe logs neither "quit" nor
        // "dismissInstallation"; the delegate's "valid 42" is the sign that it has finished.
        QVERIFY(QTest::qWaitFor([&] { return driver.log.contains(QStringLiteral("valid 42")); }, kWaitMs));
        QCOMPARE(driver.log, QStringList({QStringLiteral("permission"), QStringLiteral("valid 42")}));
        // The probe's session is over: a background check runs one of its own, offered without a dialog.
        driver.answer = UpdateChoice::dismiss;
        updates->checkForUpdatesInBackground();
        QVERIFY(QTest::qWaitFor([&] { return driver.done(); }, kWaitMs));
        // mid(2) skips the probe's two entries. The remaining ones show that the background check
        // read the feed again, and the missing "checking" entry tells it apart from a check the
        // user asked for.
        QCOMPARE(driver.log.mid(2), QStringList({QStringLiteral("valid 42"), QStringLiteral("found 42 background"),
                                                 QStringLiteral("dismissInstallation")}));
    }
};

// The .moc include has to follow the class: Q_OBJECT is used in a .cpp file, so the generated
// meta-object code needs the full definition above it.
VELOR_TEST(UpdateFrameworkTest)
#include "UpdateFrameworkTest.moc"
