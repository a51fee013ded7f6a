// Installing the model pack from a loopback https server with a certificate this test makes and
// trusts for itself alone: a good pack is unpacked and found; a pack with a required file missing,
// a directory or a symbolic link in its place, a damaged member, a wrong digest or a redirect to
// another host installs nothing and leaves no staging folder or download behind; a ready folder
// needs no request; two installs at once both succeed. And the settings row's switch, turned on
// before the pack is there: it installs, then turns speaker focus on or opens the voice-print
// sheet; left during the download, it stops quietly.
#include "account/SessionTokenStore.h"
#include "core/BundleInfo.h"
#include "core/FileDigest.h"
#include "network/SessionKeychain.h"
#include "speech/SpeakerFocus.h"
#include "speech/SpeakerFocusSettings.h"
#include "speech/VoiceFocusPack.h"

#include "platform/preferences/Preferences.h"

#include "platform/files/PrivateTemp.h"

#include "fakes/FakeKeychain.h"
#include "fakes/FakeVoiceFocusEngine.h"
#include "support/FakeBackend.h"
#include "support/LoopbackTls.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtTest>

using TestHelpers::runTask;

namespace {

// Writes a pack archive: every required member holds "model:<path>", stored uncompressed.
// Variants: good, no-manifest, missing, directory, symlink, flipped (one byte of a member changed
// after the archive was written, so only its CRC tells).
const char *kMakePack = R"PY(
import sys, zipfile
out, variant = sys.argv[1], sys.argv[2]
names = ["mel.f32", "width.i32", "overlap-LICENSE"] + ["models/%s.onnx" % n for n in
    ["register", "verify", "overlap"] + ["bn%d" % i for i in range(32)] + ["mask%d" % i for i in range(32)]
    + ["band_rnn%d" % i for i in range(6)] + ["band_comm%d" % i for i in range(6)]]
with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
    for name in names:
        member = "VoiceFocusModels/" + name
        if name == "models/band_comm5.onnx" and variant != "good" and variant != "no-manifest" and variant != "flipped":
            if variant == "missing":
                continue
            info = zipfile.ZipInfo(member)
            info.create_system = 3
            if variant == "directory":
                info.external_attr = (0o40755 << 16) | 0x10
                z.writestr(info, b"")
            else:
                info.external_attr = 0o120777 << 16
                z.writestr(info, b"/etc/passwd")
            continue
        z.writestr(member, b"model:" + name.encode())
    if variant != "no-manifest":
        z.writestr("VoiceFocusModels/manifest.json", b'{"format": 1, "modelEpoch": 7}')
    z.writestr("VoiceFocusModels/README", b"ignored")
if variant == "flipped":
    data = bytearray(open(out, "rb").read())
    at = data.index(b"model:models/bn3.onnx")
    data[at + 8] ^= 1
    open(out, "wb").write(bytes(data))
)PY";

// True if the program ended by itself within a minute with code 0. The exit status is checked as
// well because the code means nothing after a crash. The program's output goes to the test's own,
// so a script error can be read there.
bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

// The certificate and the server are made once and shared by all tests. The home folder and the
// fake engine are new for each test, so a pack installed by one is not found by the next.
class VoiceFocusPackInstallTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LoopbackTls> m_tls;
    // Runs on the certificate files of m_tls, so it is created after it and taken down before it.
    // init() clears its answers and its request list, which lets tests count requests from zero.
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<TestHelpers::TemporaryHome> m_home;
    std::unique_ptr<FakeVoiceFocusEngineScope> m_engine;

    // Answers an empty path if the script fails. The variant becomes the file name, which serve()
    // then uses as the URL path.
    QString makePack(const QString &variant)
    {
        const QString path = m_home->filePath(variant + QStringLiteral(".zip"));
        if (!run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kMakePack), path, variant}))
            return {};
        return path;
    }
    // Serves `pack` as /<variant>.zip and answers its URL.
    QUrl serve(const QString &pack)
    {
        const QString name = QFileInfo(pack).fileName();
        m_backend->respond(QStringLiteral("GET"), QLatin1Char('/') + name, Json::Value{{"status", 200}, {"file", pack.toStdString()}});
        return m_backend->tlsBaseUrl().resolved(QUrl(name));
    }
    // The folder depends on the digest alone, so a test can work out the place before anything is
    // installed.
    QString destination(const QString &digest) const { return SpeakerFocus::packFolder(digest); }
    // Looks in the two places an install writes to: the folder that holds the installed packs, and
    // the private temporary folder for the download. After a good install the list is the digest
    // alone, the name of the pack's folder; after a failed one it is empty.
    QStringList leftovers(const QString &digest) const
    {
        QStringList found = QDir(QFileInfo(destination(digest)).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        found += QDir(PrivateTemp::folder()).entryList({QStringLiteral("voice-focus-*")}, QDir::Files);
        return found;
    }

private slots:
    void initTestCase()
    {
        m_tls = std::make_unique<LoopbackTls>();
        QVERIFY(m_tls->isValid());
        m_backend = std::make_unique<FakeBackend>(m_tls->files());
        QVERIFY(m_backend->isRunning());
        QVERIFY(!m_backend->tlsBaseUrl().isEmpty());
    }
    void cleanupTestCase()
    {
        m_backend.reset();
        m_tls.reset();
    }
    void init()
    {
        m_home = std::make_unique<TestHelpers::TemporaryHome>();
        m_engine = std::make_unique<FakeVoiceFocusEngineScope>();
        m_backend->reset();
    }
    // The overrides are global, so they are cleared here or the next test would still see this
    // pack's address and digest.
    void cleanup()
    {
        BundleInfo::clearOverrides();
        m_engine.reset();
        m_home.reset();
    }

    void goodPackInstallsAndIsFound()
    {
        const QString pack = makePack(QStringLiteral("good"));
        QVERIFY(!pack.isEmpty());
        const QString digest = FileDigest::sha256Hex(pack);
        const QUrl url = serve(pack);
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kVoiceFocusPackURL), url.toString());
        // Given in capitals on purpose: the comparison must ignore case, and the folder must still
        // be named by the digest as FileDigest writes it.
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kVoiceFocusPackSHA256), digest.toUpper());
        // Checked before the install, so that finding the folder afterwards is proof that the
        // install made it.
        QCOMPARE(SpeakerFocus::installedModelsFolder(), std::nullopt);
        QVERIFY(SpeakerFocus::isAvailable()); // installable

        runTask(SpeakerFocus::installModelPack(), std::chrono::seconds(60));
        const QString folder = destination(digest);
        QCOMPARE(SpeakerFocus::installedModelsFolder(), std::optional(folder));
        // Each member's content carries its own path, so a file unpacked under the wrong name
        // would be caught too.
        for (const QString &path : VoiceFocusPack::requiredFiles()) {
            QFile file(folder + QLatin1Char('/') + path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            QCOMPARE(file.readAll(), QByteArray("model:") + path.toUtf8());
        }
        // The archive does contain a README; members that are not needed are not unpacked.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/README")));
        QCOMPARE(VoiceFocusPack::modelEpoch(folder), 7);
        QCOMPARE(leftovers(digest), QStringList{digest});

        // Ready already: no request at all.
        m_backend->reset();
        runTask(SpeakerFocus::installModelPack(), std::chrono::seconds(60));
        QVERIFY(m_backend->requests().isEmpty());
    }

    void packWithoutManifestHasEpochOne()
    {
        const QString pack = makePack(QStringLiteral("no-manifest"));
        const QString digest = FileDigest::sha256Hex(pack);
        // Calls the installer directly with address and digest, so no bundle values are needed
        // here.
        runTask(VoiceFocusPack::install(serve(pack), digest, destination(digest)), std::chrono::seconds(60));
        // The archive has no member of this name, so the installer itself writes the mark.
        QVERIFY(QFileInfo::exists(destination(digest) + QStringLiteral("/ready")));
        QCOMPARE(VoiceFocusPack::modelEpoch(destination(digest)), 1);
    }

    void refusedPacks_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("how"); // "digest": a wrong digest; "redirect": served from the other host name
        QTest::addColumn<bool>("downloadFailure"); // else another error (the archive reader's)
        // In the first three rows the same member, models/band_comm5.onnx, is absent or of the
        // wrong kind, while the digest is right. The refusal therefore comes from looking at the
        // contents.
        QTest::newRow("missing member") << QStringLiteral("missing") << QString() << true;
        QTest::newRow("member is a directory") << QStringLiteral("directory") << QString() << true;
        QTest::newRow("member is a symlink") << QStringLiteral("symlink") << QString() << true;
        // The script changes the ninth byte of "model:models/bn3.onnx", turning "d" into "e". The
        // digest is taken from the file after that, so it matches, and the error comes from
        // reading the member.
        QTest::newRow("damaged member") << QStringLiteral("flipped") << QString() << false;
        QTest::newRow("digest mismatch") << QStringLiteral("good") << QStringLiteral("digest") << true;
        QTest::newRow("redirect to another host") << QStringLiteral("good") << QStringLiteral("redirect") << true;
    }
    void refusedPacks()
    {
        QFETCH(QString, variant);
        QFETCH(QString, how);
        QFETCH(bool, downloadFailure);
        const QString pack = makePack(variant);
        QVERIFY(!pack.isEmpty());
        QString digest = FileDigest::sha256Hex(pack);
        QUrl url = serve(pack);
        // Still 64 valid hex digits, so it is the comparison that fails and not the form of the
        // digest.
        if (how == QLatin1String("digest"))
            digest = QString(64, QLatin1Char('a'));
        if (how == QLatin1String("redirect")) {
            // The host name is the one thing changed; port and path still lead to the same good
            // pack, so nothing else can be the reason for the refusal.
            QUrl elsewhere = url;
            elsewhere.setHost(QStringLiteral("localhost"));
            m_backend->respond(QStringLiteral("GET"), QStringLiteral("/moved.zip"),
                               Json::Value{{"redirect", elsewhere.toString().toStdString()}});
            url = m_backend->tlsBaseUrl().resolved(QUrl(QStringLiteral("moved.zip")));
        }
        // The error is kept and looked at later, so that an install that wrongly succeeds is
        // reported first, by the check on `error`.
        std::exception_ptr error;
        try {
            runTask(VoiceFocusPack::install(url, digest, destination(digest)), std::chrono::seconds(60));
        } catch (...) {
            error = std::current_exception();
        }
        QVERIFY(error);
        bool isDownloadFailure = false;
        try {
            // Thrown again just to learn its type. The handler for Failure must come first, or a
            // Failure that is also a std::exception would be caught by the general one.
            std::rethrow_exception(error);
        } catch (const VoiceFocusPack::Failure &) {
            isDownloadFailure = true;
        } catch (const std::exception &) {
        }
        QCOMPARE(isDownloadFailure, downloadFailure);
        QCOMPARE(leftovers(digest), QStringList());
        if (how == QLatin1String("redirect"))
            QCOMPARE(m_backend->requests().size(), 2); // it was followed, then refused
    }

    void twoInstallsAtOnceBothSucceed()
    {
        const QString pack = makePack(QStringLiteral("good"));
        const QString digest = FileDigest::sha256Hex(pack);
        const QUrl url = serve(pack);
        // Both installs are called before either is waited for. Run one after the other, the
        // second would find the ready folder and make no request, and the count of two below would
        // fail.
        auto first = VoiceFocusPack::install(url, digest, destination(digest));
        auto second = VoiceFocusPack::install(url, digest, destination(digest));
        runTask(std::move(first), std::chrono::seconds(60));
        runTask(std::move(second), std::chrono::seconds(60));
        QCOMPARE(m_backend->requests().size(), 2); // both downloaded: the second lost the rename
        QVERIFY(QFileInfo::exists(destination(digest) + QStringLiteral("/ready")));
        // The one that came too late has also cleared away its own staging folder and download.
        QCOMPARE(leftovers(digest), QStringList{digest});
    }

    void switchingOnInstallsFirst_data()
    {
        QTest::addColumn<bool>("voicePrint");
        QTest::addColumn<bool>("pageLeft"); // the page goes away while the download runs
        QTest::newRow("with a voice print: focus on") << true << false;
        QTest::newRow("without one: the sheet opens") << false << false;
        QTest::newRow("page left during the download") << true << true;
    }
    void switchingOnInstallsFirst()
    {
        QFETCH(bool, voicePrint);
        QFETCH(bool, pageLeft);
        // Replaces the keychain before anything is saved, so the token and the voice print below
        // go into the fake one.
        FakeKeychainScope keychain;
        StoredToken record;
        record.token = QStringLiteral("token");
        record.expiresAt = 4'000'000'000.0;
        SessionKeychain::lockedSave(record, SessionTokenStore::current());
        // The print is stored under the account key made from the same token, so that it belongs
        // to the signed-in account.
        if (voicePrint)
            SessionKeychain::lockedStoreVoiceFocusProfile(QByteArray("print"), SessionKeychain::accountKey(record.token));
        // `settings` gets a bare pointer to this, so it is declared earlier and outlives it.
        const std::unique_ptr<Preferences> defaults = Preferences::inMemory();
        const QString pack = makePack(QStringLiteral("good"));
        const QString digest = FileDigest::sha256Hex(pack);
        const QUrl url = serve(pack);
        // Takes the place of the answer serve() has just set up for this path. The response is
        // held back, so the download cannot finish before the test leaves the page.
        if (pageLeft)
            m_backend->respond(QStringLiteral("GET"), url.path(),
                               Json::Value{{"hold", "pack"}, {"status", 200}, {"file", pack.toStdString()}});
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kVoiceFocusPackURL), url.toString());
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kVoiceFocusPackSHA256), digest);

        SpeakerFocusSettings settings(nullptr, defaults.get());
        // Returns with the install still running, which is why the states just below can be seen
        // at all.
        settings.setFocusEnabled(true);
        QVERIFY(settings.busy());
        QVERIFY(!settings.focusOn()); // the switch stays off while the pack comes
        if (pageLeft) {
            // Waits until the request has reached the server, so that the cancel hits a running
            // download and not one that has yet to start.
            QVERIFY(QTest::qWaitFor([&] { return !m_backend->requests().isEmpty(); }, 30000));
            settings.cancelEnrollment();
        }
        QVERIFY(QTest::qWaitFor([&] { return !settings.busy(); }, 60000));
        // Holds for the cancelled row as well: leaving the page is not shown as an error.
        QVERIFY(!settings.hasError());
        // With a print: focus on, no sheet, revision 1. Without one: focus off, sheet open,
        // revision 0. Page left: focus off, no sheet, revision 0, even though there is a print.
        QCOMPARE(settings.focusOn(), voicePrint && !pageLeft);
        QCOMPARE(settings.showsEnrollment(), !voicePrint && !pageLeft);
        QCOMPARE(settings.revision(), voicePrint && !pageLeft ? 1 : 0);
        // The pack is installed in both rows that run to the end; a missing voice print does not
        // hold it back.
        QCOMPARE(SpeakerFocus::installedModelsFolder().has_value(), !pageLeft);
        if (pageLeft)
            QCOMPARE(leftovers(digest), QStringList());
    }
};

VELOR_TEST(VoiceFocusPackInstallTest)

#include "VoiceFocusPackInstallTest.moc"
