// What a build before this one left for the user opens unchanged: its preferences and history,
// with the recording kept for a retry (tests/fixtures/earlier-build, written by the program through
// one dictation after a few settings changes). The names those files and the services outside
// the program know are held to their bytes here.
#include "app/AppConfiguration.h"
#include "app/DesktopLauncher.h"
#include "app/RootState.h"
#include "backend/BackendClient.h"
#include "core/BundleInfo.h"
#include "core/Log.h"
#include "history/HistoryRetentionPeriod.h"
#include "history/LocalHistoryStore.h"
#include "platform/files/StandardLocations.h"
#include "platform/preferences/Preferences.h"
#include "settings/SettingsKeys.h"

#include "fakes/FakeTime.h"
#include "support/HistoryReading.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtTest>

// Every test, and every row of the names table, starts from a fresh copy of the fixture: init()
// makes a temporary home, sets the clock, copies the files in and opens the preferences, and
// cleanup() undoes this in reverse. The tests then read through the program's own accessors and
// compare with values written out here. A failure means that files already on users' machines
// would read differently, so the code has to give way, not the expected value.
class EarlierFilesTest : public QObject {
    Q_OBJECT

    // The dictation of the fixture's history, and when it was made.
    static constexpr qint64 kDictatedAtMs = 1'797'718'438'462;
    // The same name stands in the fixture's history and on its recording file, so all three change
    // together.
    static inline const QString kRecording = QStringLiteral("rec-90602C52-98BC-4A6A-85A1-551C4C3D9C36.opus");

    // Declared in the order they are set up. Members are destroyed in reverse, so even without
    // cleanup() the preferences would go before the clock and the home.
    std::unique_ptr<TestHelpers::TemporaryHome> m_home;
    std::unique_ptr<FakeTimeScope> m_time;
    std::unique_ptr<Preferences> m_preferences;

    // The fixture's files at the same places under the test's home.
    void layOut() const
    {
        const QString fixtures = QStringLiteral(VELOR_FIXTURES_DIR "/earlier-build");
        QDirIterator files(fixtures, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString source = files.next();
            // The path below `earlier-build` is kept: `data/Velor/retry-audio/x.opus` there
            // becomes `data/Velor/retry-audio/x.opus` under the home.
            const QString target = m_home->filePath(QDir(fixtures).relativeFilePath(source));
            QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
            // QFile::copy() refuses to overwrite, so this relies on the home being new for each
            // test.
            QVERIFY(QFile::copy(source, target));
            // A copy takes over its source's permissions. From a read-only checkout the history
            // and preferences would be read-only too, so the owner is given write access.
            QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
    }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<TestHelpers::TemporaryHome>();
        m_time = std::make_unique<FakeTimeScope>();
        // The clock stands one hour (3,600,000 ms) after the dictation, well inside the 30 days of
        // retention the preferences hold. The recording's age thus doesn't depend on the day the
        // test runs.
        m_time->clock.setWallMs(kDictatedAtMs + 3'600'000);
        // Has to come after the home exists and before the preferences are opened, or there would
        // be no earlier file to read.
        layOut();
        m_preferences = Preferences::openFile(StandardLocations::preferencesFolder() + QStringLiteral("/ai.velor.mac.json"));
        // Only a raw pointer is handed over; m_preferences stays the owner.
        Preferences::setStandard(m_preferences.get());
    }
    void cleanup()
    {
        // Cleared first, so the standard preferences never point at an object that the next line
        // deletes.
        Preferences::setStandard(nullptr);
        m_preferences.reset();
        m_time.reset();
        m_home.reset();
    }

    // The settings the user made read back through the accessors the program uses.
    void preferencesOpenUnchanged()
    {
        const Preferences &preferences = *m_preferences;
        QCOMPARE(SettingsKeys::interactionSoundsEnabled(preferences), false);
        QCOMPARE(SettingsKeys::appearanceMode(preferences), SettingsKeys::AppearanceMode::dark);
        QCOMPARE(SettingsKeys::dictationFormatting(preferences).noPunctuation, true);
        // These two calls are given no preferences object, unlike the ones above, which is why
        // init() also sets the standard one.
        QCOMPARE(LocalHistoryStore::retentionPeriod(), HistoryRetentionPeriod::days30);
        QCOMPARE(LocalHistoryStore::isSyncEnabled(), false);
        // Compared as optionals, so a key that is missing fails as such and can't pass for an
        // empty or false value.
        QCOMPARE(preferences.stringValue(SettingsKeys::kAskContextTranslationTargetKey), std::optional(QStringLiteral("ja")));
        QCOMPARE(preferences.boolValue(RootState::kOnboardingCompletedKey), std::optional(true));
        QCOMPARE(preferences.boolValue(RootState::kDataConsentKey), std::optional(true));
        // The key is spelled out here, so this line holds the stored name as well as its value.
        QCOMPARE(preferences.stringValue(QStringLiteral("velor.ui.language")), std::optional(QStringLiteral("zh-Hans")));
    }

    // The dictation is in history with its text, and its recording is there for a retry.
    void historyOpensUnchanged()
    {
        LocalHistoryStore store;
        const QList<InteractionLog> logs = HistoryReading::read(store);
        QCOMPARE(logs.size(), 1);
        const InteractionLog &log = logs.first();
        // QCOMPARE wants the same type on both sides, hence the explicit qint64 here and the
        // double below.
        QCOMPARE(log.id, qint64(1));
        QCOMPARE(log.kind, InteractionKind::dictate);
        QCOMPARE(log.outputText, std::optional(QStringLiteral("Velor 把话变成了 text.")));
        QCOMPARE(log.status, std::optional(QStringLiteral("ok")));
        // Milliseconds of this size are far below 2^53, so the double holds them exactly and plain
        // equality is right.
        QCOMPARE(log.createdAt, double(kDictatedAtMs));
        QCOMPARE(log.audioFilename, std::optional(kRecording));
        const std::optional<QString> recording = store.recordingPath(log.audioFilename);
        // Checked before the path is dereferenced below.
        QVERIFY(recording);
        QFile file(*recording);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(*recording));
        // Read from the fixture itself, not from the copy under the home, so the comparison shows
        // that opening the history left the recording's bytes as they were.
        QFile kept(QStringLiteral(VELOR_FIXTURES_DIR "/earlier-build/data/Velor/retry-audio/") + kRecording);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), kept.readAll());

        // Asked for dictations alone, the paged read has to find the same single log.
        const LocalHistoryStore::Page page = store.loadPage(std::nullopt, 20, QList{InteractionKind::dictate});
        QCOMPARE(page.logs.size(), 1);
    }

    // Names that stored files, the key ring, the backend and users' logging rules know.
    void namesOutsideTheProgramKeepTheirBytes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // The program's own name goes on the left, a literal on the right. Using the constant on
        // both sides would make a row pass whatever the constant became.
        const auto row = [](const char *what, const QString &name, const char *expected) {
            QTest::newRow(what) << name << QString::fromUtf8(expected);
        };
        // A renamed key would not fail loudly in use: the value stored under the old name would
        // simply not be found.
        row("sounds key", SettingsKeys::kInteractionSoundsKey, "velor.mac.interactionSounds");
        row("appearance key", SettingsKeys::kAppearanceKey, "velor.mac.appearance");
        row("punctuation key", SettingsKeys::kDictationNoPunctuationKey, "velor.mac.dictationNoPunctuation");
        row("translation key", SettingsKeys::kTranslationTargetKey, "velor.mac.translationTargetLanguage");
        row("onboarding key", RootState::kOnboardingCompletedKey, "velor.mac.onboardingCompleted");
        row("consent key", RootState::kDataConsentKey, "velor.mac.dataConsentAccepted");
        row("retention key", HistoryRetention::kPreferenceKey, "velor.history.retention");
        row("history sync key", LocalHistoryStore::kSyncSwitchKey, "velor.history.sync");
        row("history file", LocalHistoryStore::kDatabaseFilename, "history.sqlite");
        row("recordings folder", LocalHistoryStore::kRecordingsDirName, "retry-audio");
        // A missing identifier becomes an empty string, which fails the comparison instead of
        // dereferencing an empty optional.
        row("bundle identifier", BundleInfo::bundleIdentifier().value_or(QString()), "ai.velor.mac");
        row("desktop entry", DesktopLauncher::kDesktopId, "ai.velor.mac");
        row("key ring service", sessionKeychainService(), "ai.velor.mac.session");
        row("log category", QString::fromLatin1(lcApp().categoryName()), "ai.velor.mac.app");
        // Version and build are made up for this row, so the expected text shows the format alone:
        // "1.2.3" and "45" give `mac/1.2.3(45)`.
        row("client header", BackendClient::clientHeaderValue(QStringLiteral("1.2.3"), QStringLiteral("45")), "mac/1.2.3(45)");
    }
    void namesOutsideTheProgramKeepTheirBytes()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(name, expected);
    }
};

VELOR_TEST(EarlierFilesTest)
#include "EarlierFilesTest.moc"
