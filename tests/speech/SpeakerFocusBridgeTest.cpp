// The speaker-isolation engine bridge and the model pack's pure rules: the enrollment issue
// classification, every answer of the bridge without an engine, the pack source from the bundle
// keys, the manifest's model epoch and the tuning picked by the engine revision.
#include "core/BundleInfo.h"
#include "account/SessionTokenStore.h"
#include "network/SessionKeychain.h"
#include "speech/SpeakerFocus.h"
#include "speech/StreamingSpeakerFocus.h"
#include "speech/OnDeviceSessionSpeech.h"
#include "speech/VelorVoiceFocusNative.h"
#include "speech/VoiceFocusPack.h"

#include "fakes/FakeKeychain.h"
#include "fakes/FakeVoiceFocusEngine.h"
#include "platform/preferences/Preferences.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

// 64 lower-case hex digits, the length of a SHA-256. packSource derives its bad digests from it,
// and folder names are compared with it, so it has to stay in lower case.
const QString kDigest = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// Makes the parent folders first, because opening a file for writing does not create them. A
// failed QVERIFY returns from this helper alone: the case is marked as failed, but its caller
// carries on. Without bytes the file is empty, which is enough for the pack's ready marker.
void writeFile(const QString &path, const QByteArray &bytes = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class SpeakerFocusBridgeTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and each data row, failed ones included. Bundle
    // overrides are set through static calls and outlive the case's locals, so without this a pack
    // source set in one case would still be there in the next.
    void cleanup() { BundleInfo::clearOverrides(); }

    void enrollmentIssue_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<qint64>("issue");
        QTest::newRow("unclear reading") << QStringLiteral("VelorVoiceFocus") << qint64(2) << qint64(2);
        QTest::newRow("mixed speakers") << QStringLiteral("VelorVoiceFocus") << qint64(3) << qint64(3);
        QTest::newRow("unavailable") << QStringLiteral("VelorVoiceFocus") << qint64(1) << qint64(0);
        // The same code as the unclear reading, from another domain: the code counts only together
        // with the engine's own domain, so a system error numbered 2 or 3 is not taken for a bad
        // reading.
        QTest::newRow("other domain, code 2") << QStringLiteral("NSPOSIXErrorDomain") << qint64(2) << qint64(0);
    }
    void enrollmentIssue()
    {
        QFETCH(QString, domain);
        QFETCH(qint64, code);
        QFETCH(qint64, issue);
        QCOMPARE(VelorVoiceFocusNative::enrollmentIssueForError({domain, code}), issue);
    }

    void withoutAnEngineEveryAnswerIsUnavailable()
    {
        UnavailableVoiceFocusNative bridge;
        QVERIFY(!bridge.isAvailable());
        QCOMPARE(bridge.engineRevision(), 0);
        const VoiceFocusNativeError unavailable{QStringLiteral("VelorVoiceFocus"), 1};
        VoiceFocusNativeError error;
        // 480,000 bytes are 15 seconds of 16-bit mono at 16 kHz, the full amount a reading is
        // brought to, so the refusal cannot come from a short input.
        QCOMPARE(bridge.profileFromPCM(QByteArray(480000, '\1'), QStringLiteral("/m"), &error), std::nullopt);
        QCOMPARE(error, unavailable);
        // Reset before the next call, or the error left by the previous one would satisfy the
        // comparison even if the call wrote nothing.
        error = {};
        QCOMPARE(bridge.profileFromPCM(QByteArray(480000, '\1'), QStringLiteral("/m"), 7, &error), std::nullopt);
        QCOMPARE(error, unavailable);
        error = {};
        QVERIFY(!bridge.streamWithProfile(QByteArray("p"), QStringLiteral("/m"), &error));
        QCOMPARE(error, unavailable);
        error = {};
        QVERIFY(!bridge.streamWithProfile(QByteArray("p"), QStringLiteral("/m"), {{QStringLiteral("k"), 1.0}}, 4, {1, 2}, &error));
        QCOMPARE(error, unavailable);
        // No out-error given: nothing is written, nothing crashes.
        QVERIFY(!bridge.streamWithProfile(QByteArray("p"), QStringLiteral("/m"), nullptr));
        // Without an engine the answer is the same whatever the epoch. State 3 is one of those for
        // which the round start records without the filter.
        for (const qint64 epoch : {qint64(1), qint64(9)})
            QCOMPARE(bridge.stateOfProfile(QByteArray("p"), epoch, {}), 3);
        // The application's bridge is this one.
        QVERIFY(!VelorVoiceFocusNative::shared().isAvailable());
    }

    // URL, digest and ready marker are all in place, so the engine is the one thing that differs
    // between the two halves: without it no folder is reported, and with the fake in scope the
    // same files on disk give the folder.
    void withoutAnEngineNoModelsFolderIsEverReported()
    {
        TestHelpers::TemporaryHome home;
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kVoiceFocusPackURL), QStringLiteral("https://packs.example/p.zip"));
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kVoiceFocusPackSHA256), kDigest);
        writeFile(SpeakerFocus::packFolder(kDigest) + QStringLiteral("/ready"));
        QCOMPARE(SpeakerFocus::installedModelsFolder(), std::nullopt);
        QVERIFY(!SpeakerFocus::isAvailable());
        {
            FakeVoiceFocusEngineScope engine;
            QCOMPARE(SpeakerFocus::installedModelsFolder(), std::optional(SpeakerFocus::packFolder(kDigest)));
            QVERIFY(SpeakerFocus::isAvailable());
        }
    }

    // The application's voice session as it runs here: speaker focus is never offered or applied.
    void theRunningAppNeverFilters()
    {
        TestHelpers::TemporaryHome home;
        FakeKeychainScope keychain;
        StoredToken record;
        record.token = QStringLiteral("token");
        record.expiresAt = 4'000'000'000.0;
        SessionKeychain::lockedSave(record, SessionTokenStore::current());
        // The switch and the voice print are both kept under this key, so it must come from the
        // same token as the saved session.
        const QString account = SessionKeychain::accountKey(record.token);
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kVoiceFocusPackURL), QStringLiteral("https://packs.example/p.zip"));
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kVoiceFocusPackSHA256), kDigest);
        const std::unique_ptr<Preferences> defaults = Preferences::inMemory();
        OnDeviceSessionSpeech speech([] { return std::nullopt; }, defaults.get());
        QVERIFY(!SpeakerFocus::isAvailable());
        {
            // This capture has its own block so that it ends before the second one begins. The
            // switch has not been set yet, and a switch that is off is expected to log nothing at
            // all.
            TestHelpers::LogCapture log;
            QCOMPARE(speech.profileForRecording(), std::nullopt);
            QCOMPARE(log.messages(QStringLiteral("ai.velor.mac.voice-focus-enrollment")), QStringList());
        }
        // A switch left on (from a machine with an engine) still filters nothing, and says why.
        defaults->setValue(SpeakerFocus::switchKey(account), true);
        // With the switch on and a print stored, the user's side is complete. What is left to stop
        // the filter is the machine's side, which is why the expected line names the models.
        SessionKeychain::lockedStoreVoiceFocusProfile(QByteArray("print"), account);
        TestHelpers::LogCapture log;
        QCOMPARE(speech.profileForRecording(), std::nullopt);
        QCOMPARE(log.messages(QStringLiteral("ai.velor.mac.voice-focus-enrollment")),
                 QStringList{QStringLiteral("voice focus on but unusable this time (models missing), recording without it")});
        // r.wav is never written. The streaming filter is simply null, while filtering a finished
        // recording throws, and with kind profile rather than recording: the missing print setup
        // is reported, not the missing file.
        QVERIFY(!speech.makeStreamingFilter(home.filePath(QStringLiteral("r.wav")), account));
        try {
            (void)TestHelpers::runTask(speech.filterRecording(home.filePath(QStringLiteral("r.wav")), account, nullptr, {}));
            QFAIL("filtered");
        } catch (const SpeakerFocusFailure &failure) {
            QCOMPARE(failure.kind(), SpeakerFocusFailure::Kind::profile);
        }
        // Asking for a filter must not start an installation: the configured pack's folder has not
        // been created by any of the calls above.
        QVERIFY(!QDir(SpeakerFocus::packFolder(kDigest)).exists());
    }

    void packSource_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<bool>("accepted");
        const QString url = QStringLiteral("https://packs.example/voice/p.zip");
        QTest::newRow("good") << url << kDigest << true;
        // Accepted and brought to lower case, as the comparison with kDigest below shows. The
        // digest names the pack folder, so keeping the capitals would give one pack two folders.
        QTest::newRow("upper-case digest") << url << kDigest.toUpper() << true;
        QTest::newRow("63 digits") << url << kDigest.left(63) << false;
        QTest::newRow("65 digits") << url << kDigest + QLatin1Char('0') << false;
        // Replaces the first digit, so the length stays at 64 and the letter alone is the reason
        // for the refusal.
        QTest::newRow("letter g") << url << QStringLiteral("g") + kDigest.mid(1) << false;
        QTest::newRow("http") << QStringLiteral("http://packs.example/p.zip") << kDigest << false;
        // QUrl turns the scheme into lower case when it parses, so a check on the parsed URL alone
        // would accept this row. The prefix has to be checked in the text as written.
        QTest::newRow("HTTPS in capitals") << QStringLiteral("HTTPS://packs.example/p.zip") << kDigest << false;
        QTest::newRow("user") << QStringLiteral("https://someone@packs.example/p.zip") << kDigest << false;
        QTest::newRow("user and password") << QStringLiteral("https://a:b@packs.example/p.zip") << kDigest << false;
        // A null string stands for a missing key; packSource turns it into an override with no
        // value.
        QTest::newRow("no URL key") << QString() << kDigest << false;
        QTest::newRow("no digest key") << url << QString() << false;
    }
    void packSource()
    {
        QFETCH(QString, url);
        QFETCH(QString, digest);
        QFETCH(bool, accepted);
        TestHelpers::TemporaryHome home;
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kVoiceFocusPackURL),
                                  url.isNull() ? std::nullopt : std::optional(url));
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kVoiceFocusPackSHA256),
                                  digest.isNull() ? std::nullopt : std::optional(digest));
        const std::optional<VoiceFocusPack::Source> source = VoiceFocusPack::bundleSource();
        QCOMPARE(source.has_value(), accepted);
        if (accepted) {
            QCOMPARE(source->url, QUrl(url));
            // Compared with kDigest and not with the row's digest, so that the upper-case row
            // checks the conversion too.
            QCOMPARE(source->sha256, kDigest);
            QVERIFY(SpeakerFocus::packFolder(source->sha256).endsWith(QStringLiteral("/VoiceFocusModels/") + kDigest));
        }
    }

    void requiredFilesInOrder()
    {
        const QStringList &files = VoiceFocusPack::requiredFiles();
        QCOMPARE(files.size(), 82);
        QCOMPARE(files.mid(0, 6), (QStringList{"mel.f32", "width.i32", "overlap-LICENSE", "models/register.onnx",
                                               "models/verify.onnx", "models/overlap.onnx"}));
        // Spot checks at the block borders: 6 leading files, bn0 to bn31 at 6 to 37, 32 entries
        // starting with mask0 at 38 to 69, and 12 from band_rnn0 at 70 to band_comm5 at 81, which
        // makes 82. One file too many or too few in a block shifts the borders after it.
        QCOMPARE(files.at(6), QStringLiteral("models/bn0.onnx"));
        QCOMPARE(files.at(37), QStringLiteral("models/bn31.onnx"));
        QCOMPARE(files.at(38), QStringLiteral("models/mask0.onnx"));
        QCOMPARE(files.at(70), QStringLiteral("models/band_rnn0.onnx"));
        QCOMPARE(files.last(), QStringLiteral("models/band_comm5.onnx"));
    }

    // 1 is the fallback whenever the manifest cannot be used; just two rows, 7 and 65535, expect
    // the number that was written.
    void manifestEpoch_data()
    {
        QTest::addColumn<QByteArray>("manifest"); // "-": no file
        QTest::addColumn<qint64>("epoch");
        QTest::newRow("no manifest") << QByteArray("-") << qint64(1);
        QTest::newRow("format 1, epoch 7") << QByteArray(R"({"format": 1, "modelEpoch": 7})") << qint64(7);
        QTest::newRow("format 2") << QByteArray(R"({"format": 2, "modelEpoch": 7})") << qint64(1);
        // Out of range means the fallback, neither the nearest limit 65535 nor the value wrapped
        // to 16 bits, which would be 4464. The next row holds the upper limit itself.
        QTest::newRow("epoch 70000") << QByteArray(R"({"format": 1, "modelEpoch": 70000})") << qint64(1);
        QTest::newRow("epoch 65535") << QByteArray(R"({"format": 1, "modelEpoch": 65535})") << qint64(65535);
        QTest::newRow("epoch 0") << QByteArray(R"({"format": 1, "modelEpoch": 0})") << qint64(1);
        QTest::newRow("epoch as text") << QByteArray(R"({"format": 1, "modelEpoch": "7"})") << qint64(1);
        // A fraction is refused rather than cut to 7, just as the text "7" above is not converted
        // to a number.
        QTest::newRow("epoch 7.5") << QByteArray(R"({"format": 1, "modelEpoch": 7.5})") << qint64(1);
        QTest::newRow("no epoch") << QByteArray(R"({"format": 1})") << qint64(1);
        // Valid JSON whose top level is not an object, so there are no keys to look up.
        QTest::newRow("an array") << QByteArray(R"([1, 7])") << qint64(1);
        QTest::newRow("not JSON") << QByteArray("modelEpoch=7") << qint64(1);
    }
    void manifestEpoch()
    {
        QFETCH(QByteArray, manifest);
        QFETCH(qint64, epoch);
        // A new folder for each row, so a manifest written by an earlier row cannot be read in the
        // row that has none.
        QTemporaryDir folder;
        if (manifest != "-")
            writeFile(folder.filePath(QStringLiteral("manifest.json")), manifest);
        QCOMPARE(VoiceFocusPack::modelEpoch(folder.path()), epoch);
    }

    void tuningFollowsTheEngineRevision()
    {
        FakeVoiceFocusEngineScope scope;
        Entitlements::VoiceFocusConfig config;
        // The outer key is the engine revision as decimal text. The fake starts at revision 0 and
        // finds nothing; set to 3, it gets the gate value.
        config.tuning = std::map<QString, std::map<QString, double>>{{QStringLiteral("3"), {{QStringLiteral("gate"), 0.5}}}};
        QVERIFY(VoiceFocusPack::tuning(config).empty()); // revision 0 looks under "0"
        scope.engine.revision = 3;
        QCOMPARE(VoiceFocusPack::tuning(config), (VelorVoiceFocusNative::Tuning{{QStringLiteral("gate"), 0.5}}));
        QVERIFY(VoiceFocusPack::tuning(std::nullopt).empty());
        QVERIFY(VoiceFocusPack::tuning(Entitlements::VoiceFocusConfig{}).empty());
        // The explicit length is needed because the first byte is zero and would otherwise end the
        // array at once. The result keeps two digits per byte: 00, ab, 0f.
        QCOMPARE(VoiceFocusPack::hexDigest(QByteArray("\x00\xab\x0f", 3)), QStringLiteral("00ab0f"));
    }
};

VELOR_TEST(SpeakerFocusBridgeTest)

#include "SpeakerFocusBridgeTest.moc"
