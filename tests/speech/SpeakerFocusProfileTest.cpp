// The voice print: reading a recording into the engine's 15 seconds, enrollment with its account
// re-checks, the per-account switch, deletion, the round-start decision with its log lines, and
// the profile item in the real secret service under the session lock.
#include "speech/SpeakerFocusFixture.h"
#include "speech/VelorVoiceFocusNative.h"

#include "platform/keychain/Keychain.h"

#include "support/TestKeyring.h"
#include "support/TestRegistry.h"

#include <QCryptographicHash>
#include <QtTest>

#include <memory>

using TestHelpers::runTask;
using Kind = SpeakerFocusFailure::Kind;

namespace {

// Gives the kind of the failure that the work throws. Other exceptions, such as
// VoiceFocusEngineError, pass through, and work that ends normally raises a runtime_error, so a
// missing failure cannot look like a result.
Kind failureOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const SpeakerFocusFailure &failure) {
        return failure.kind();
    }
    throw std::runtime_error("no speaker-focus failure");
}

} // namespace

class SpeakerFocusProfileTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SpeakerFocusFixture> m_focus;

    FakeVoiceFocusEngine &engine() { return m_focus->engine(); }
    FakeKeychain &keychain() { return m_focus->keychain.keychain; }
    Preferences *defaults() { return m_focus->defaults.get(); }
    QString account() const { return m_focus->account; }
    static QString models() { return SpeakerFocusFixture::models(); }
    static KeychainQuery profileItem(const QString &account) { return SpeakerFocusFixture::profileItem(account); }
    QString writeReading(qsizetype bytes) const { return m_focus->writeReading(bytes); }
    static QByteArray pcmOf(qsizetype bytes) { return SpeakerFocusFixture::pcmOf(bytes); }

private slots:
    // Runs before each test function and each data row, so every one starts with a keychain that
    // holds just the session, with the switch unset and the engine's settings untouched.
    void init() { m_focus = std::make_unique<SpeakerFocusFixture>(); }
    // The old fixture has to go before init builds the next. If it were left to the assignment
    // there, the new fixture would be built first, and the old one's destructor would then clear
    // the bundle overrides just set.
    void cleanup() { m_focus.reset(); }

    // The engine gets exactly 480,000 bytes, 15 seconds at 16 kHz. The shortest accepted reading
    // is 472,000 bytes, 14.75 seconds; 471,998 is one sample less.
    void readingIsPaddedOrCut_data()
    {
        QTest::addColumn<qsizetype>("bytes");
        QTest::addColumn<bool>("tooShort");
        QTest::newRow("471,998 bytes") << qsizetype(471'998) << true;
        QTest::newRow("472,000 bytes") << qsizetype(472'000) << false;
        QTest::newRow("600,000 bytes") << qsizetype(600'000) << false;
    }
    void readingIsPaddedOrCut()
    {
        QFETCH(qsizetype, bytes);
        QFETCH(bool, tooShort);
        const QString reading = writeReading(bytes);
        if (tooShort) {
            QCOMPARE(failureOf([&] { (void)SpeakerFocus::generateProfile(reading, models()); }), Kind::tooShort);
            // A short reading is turned away before the engine is asked.
            QVERIFY(engine().profileInputs.isEmpty());
            return;
        }
        (void)SpeakerFocus::generateProfile(reading, models());
        QCOMPARE(engine().profileInputs.size(), 1);
        const QByteArray given = engine().profileInputs.first();
        QCOMPARE(given.size(), 480'000);
        // For 472,000 bytes all of them are kept and the rest is zeros. For 600,000 the first
        // 480,000 are kept, and the tail compared below is empty on both sides.
        const qsizetype kept = std::min<qsizetype>(bytes, 480'000);
        QCOMPARE(given.left(kept), pcmOf(bytes).left(kept));
        QCOMPARE(given.mid(kept), QByteArray(480'000 - kept, '\0')); // 8,000 zero bytes for 472,000
    }

    // Code 3, mixed speakers, reaches the caller as the engine's own error, so that the user can
    // be told what was wrong with the reading. Code 1 says nothing about the reading and becomes
    // the general kind profile.
    void engineErrorsAreSorted()
    {
        const QString reading = writeReading(480'000);
        engine().profileFailure = 3;
        try {
            (void)SpeakerFocus::generateProfile(reading, models());
            QFAIL("no error");
        } catch (const VoiceFocusEngineError &error) {
            QCOMPARE(error.error(), (VoiceFocusNativeError{QStringLiteral("VelorVoiceFocus"), 3}));
        }
        engine().profileFailure = 1;
        QCOMPARE(failureOf([&] { (void)SpeakerFocus::generateProfile(reading, models()); }), Kind::profile);
        // The engine is still set to fail with code 1 here, yet the kind is recording: the file is
        // read before the engine is called.
        QCOMPARE(failureOf([&] { (void)SpeakerFocus::generateProfile(m_focus->home.filePath("missing.wav"), models()); }),
                 Kind::recording);
    }

    void firstEnrollmentTurnsTheSwitchOnAndARerecordingLeavesIt()
    {
        const QString reading = writeReading(480'000);
        TestHelpers::LogCapture log;
        runTask(SpeakerFocus::enroll(reading, account(), true, {}, defaults()));
        // The expected print is the SHA-256 of the PCM, as the fake engine makes it, so this also
        // shows that the samples arrived unchanged.
        QCOMPARE(keychain().item(profileItem(account())), std::optional(QCryptographicHash::hash(pcmOf(480'000), QCryptographicHash::Sha256)));
        QCOMPARE(keychain().accessibility(profileItem(account())), std::optional(KeychainAccessibility::whenUnlockedThisDeviceOnly));
        QVERIFY(SpeakerFocus::isEnabled(defaults()));
        QVERIFY(SpeakerFocus::hasProfile());
        QVERIFY(log.messages(QStringLiteral("ai.velor.mac.voice-focus-enrollment")).contains(QStringLiteral("enrollment saved")));

        // The user's own choice after the first enrollment. The second call passes false, and
        // recording again must not turn the switch back on.
        SpeakerFocus::setEnabled(false, defaults());
        const QString longer = writeReading(600'000);
        runTask(SpeakerFocus::enroll(longer, account(), false, {}, defaults()));
        QVERIFY(!SpeakerFocus::isEnabled(defaults()));
        // The longer reading is cut to the same first 480,000 bytes and so gives the same print.
        // The count is what shows that the profile was replaced: a second item would make it 3.
        QCOMPARE(keychain().itemCount(), 2); // the session and one profile, replaced
    }

    void accountChangeDuringGenerationStoresNothing()
    {
        const QString reading = writeReading(480'000);
        // Runs while the engine is making the print, after enroll has accepted the account. A
        // check at the start alone would miss this change, so the account has to be compared again
        // before anything is stored.
        engine().whileProfiling = [] {
            SpeakerFocusFixture::signOut();
            SpeakerFocusFixture::signIn(QStringLiteral("token-two"));
        };
        try {
            runTask(SpeakerFocus::enroll(reading, account(), true, {}, defaults()));
            QFAIL("enrolled");
        } catch (const SpeakerFocusFailure &failure) {
            QCOMPARE(failure.kind(), Kind::accountChanged);
        }
        // account() is still the key of the first session. Neither that account nor the new one
        // may receive the print: it belongs to a session that has ended, and the new user never
        // recorded it.
        QCOMPARE(keychain().item(profileItem(account())), std::nullopt);
        QCOMPARE(keychain().item(profileItem(SessionKeychain::accountKey(QStringLiteral("token-two")))), std::nullopt);
        // Asks whether a value exists, not whether it is false: a failed enrollment must not write
        // the switch at all.
        QVERIFY(!defaults()->boolValue(SpeakerFocus::switchKey(account())).has_value());
    }

    // A keychain that takes no writes (a locked or missing secret service) fails the enrollment
    // with `storage`: nothing is kept anywhere, the switch stays as it was.
    void keychainRefusalIsStorage()
    {
        const QString reading = writeReading(480'000);
        // Set after the fixture has saved its session, so the account can still be read and the
        // enrollment gets as far as storing the print.
        keychain().failWritesWith(KeychainStatus::notAvailable);
        TestHelpers::LogCapture log;
        try {
            runTask(SpeakerFocus::enroll(reading, account(), true, {}, defaults()));
            QFAIL("enrolled");
        } catch (const SpeakerFocusFailure &failure) {
            QCOMPARE(failure.kind(), Kind::storage);
        }
        QVERIFY(log.messages(QStringLiteral("ai.velor.mac.voice-focus-enrollment"))
                    .contains(QStringLiteral("stage=store-profile status=%1").arg(KeychainStatus::notAvailable)));
        QCOMPARE(keychain().item(profileItem(account())), std::nullopt);
        QVERIFY(!defaults()->boolValue(SpeakerFocus::switchKey(account())).has_value());

        // Deleting through such a keychain throws and leaves the switch on.
        SpeakerFocus::setEnabled(true, defaults());
        // The keychain item has to go before the switch changes. In the other order a refused
        // deletion would leave the print stored behind a switch that looks off.
        QVERIFY_THROWS_EXCEPTION(SessionKeychain::Failure, SpeakerFocus::deleteProfile(defaults()));
        QVERIFY(SpeakerFocus::isEnabled(defaults()));
    }

    void enrollmentNeedsTheSameAccountAndTheEngine()
    {
        const QString reading = writeReading(480'000);
        // The parameter hides the account() helper on purpose of the call: the lambda has to
        // enroll for whichever account it is given. A success throws, so it cannot pass as a kind.
        const auto kindOf = [&](const QString &account) {
            try {
                runTask(SpeakerFocus::enroll(reading, account, true, {}, defaults()));
            } catch (const SpeakerFocusFailure &failure) {
                return failure.kind();
            }
            throw std::runtime_error("enrolled");
        };
        QCOMPARE(kindOf(QStringLiteral("velor-user:someone-else")), Kind::accountChanged);
        // The account matches this time, so the missing engine is what decides the kind.
        engine().available = false;
        QCOMPARE(kindOf(account()), Kind::resources);
        QCOMPARE(keychain().item(profileItem(account())), std::nullopt);
    }

    void deletingWithoutAProfileTurnsTheSwitchOff()
    {
        SpeakerFocus::setEnabled(true, defaults());
        SpeakerFocus::deleteProfile(defaults());
        // The switch is expected to be stored as false, not removed, and a missing item counts as
        // deleted. It is turned on again below so that the second deletion, with a print present,
        // has something to change.
        QCOMPARE(defaults()->boolValue(SpeakerFocus::switchKey(account())), std::optional(false));
        SpeakerFocus::setEnabled(true, defaults());
        SessionKeychain::lockedStoreVoiceFocusProfile(QByteArray("print"), account());
        SpeakerFocus::deleteProfile(defaults());
        QCOMPARE(keychain().item(profileItem(account())), std::nullopt);
        QCOMPARE(defaults()->boolValue(SpeakerFocus::switchKey(account())), std::optional(false));
    }

    // The rows follow the order of the decision: the switch, then print and models, then the state
    // of the print for this model pack. In the first three rows an earlier check settles the
    // result, so their state does not matter; state 0 is the usable one.
    void roundStart_data()
    {
        QTest::addColumn<bool>("switchOn");
        QTest::addColumn<bool>("profile");
        QTest::addColumn<bool>("modelsReady");
        QTest::addColumn<qint64>("state");
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<QString>("line"); // empty: no line
        const QString unusable = QStringLiteral("voice focus on but unusable this time (models %1), recording without it");
        QTest::newRow("switch off") << false << true << true << qint64(1) << false << QString();
        // A missing print gives the same sentence as missing models. The word in brackets tells
        // them apart: with models present, it must be the print that is absent.
        QTest::newRow("no profile, models ready") << true << false << true << qint64(1) << false << unusable.arg("present");
        QTest::newRow("no models") << true << true << false << qint64(1) << false << unusable.arg("missing");
        QTest::newRow("profile state 2") << true << true << true << qint64(2) << false
                                         << QStringLiteral("voice focus profile unusable for this model pack, recording without it");
        QTest::newRow("profile state 3") << true << true << true << qint64(3) << false
                                         << QStringLiteral("voice focus profile unusable for this model pack, recording without it");
        QTest::newRow("usable") << true << true << true << qint64(0) << true << QString();
    }
    void roundStart()
    {
        QFETCH(bool, switchOn);
        QFETCH(bool, profile);
        QFETCH(bool, modelsReady);
        QFETCH(qint64, state);
        QFETCH(bool, filtered);
        QFETCH(QString, line);
        SpeakerFocus::setEnabled(switchOn, defaults());
        if (profile)
            SessionKeychain::lockedStoreVoiceFocusProfile(QByteArray("print"), account());
        // Removing the marker is enough to make the models count as missing; the folder itself
        // stays.
        if (!modelsReady)
            QVERIFY(QFile::remove(models() + QStringLiteral("/ready")));
        engine().state = state;
        // Starts after the setup, so the exact comparison below sees just the lines of the
        // decision itself.
        TestHelpers::LogCapture log;
        // A round that can be filtered gets the account key back, not the print; no value means
        // recording without the filter.
        QCOMPARE(SpeakerFocus::profileForRecording(std::nullopt, defaults()),
                 filtered ? std::optional(account()) : std::nullopt);
        const QStringList lines = log.messages(QStringLiteral("ai.velor.mac.voice-focus-enrollment"));
        QCOMPARE(lines, line.isEmpty() ? QStringList() : QStringList{line});
    }

    void profileItemInTheSecretServiceUnderTheSessionLock()
    {
        VELOR_REQUIRE_TEST_KEYRING();
        Keychain::setShared(nullptr); // the real keychain, for this case alone
        TestKeyringScope keyring;
        // The process id keeps runs that take place at the same time from touching each other's
        // items.
        const QString account = QStringLiteral("velor-user:keyring-%1").arg(QCoreApplication::applicationPid());
        const KeychainQuery item{SpeakerFocus::kProfileService, account};
        bool nested = false;
        // The store runs inside a lock that is already held. It must neither block on it nor
        // release it, so the flag is read after the store and checked outside, where a failed
        // QVERIFY leaves the whole case and not just the lambda.
        SessionKeychain::withLock([&] {
            SessionKeychain::lockedStoreVoiceFocusProfile(QByteArray("first print"), account);
            nested = SessionKeychain::isLockHeldByCurrentThread();
        });
        QVERIFY(nested);
        QVERIFY(!SessionKeychain::isLockHeldByCurrentThread());
        QCOMPARE(SpeakerFocus::readProfile(account), std::optional(QByteArray("first print")));
        SessionKeychain::lockedStoreVoiceFocusProfile(QByteArray("second print"), account); // update
        QCOMPARE(SpeakerFocus::readProfile(account), std::optional(QByteArray("second print")));
        QCOMPARE(Keychain::shared().remove(item), KeychainStatus::success);
        QCOMPARE(SpeakerFocus::readProfile(account), std::nullopt);
        // After two stores for one account a single removal leaves nothing, so the second store
        // updated the item instead of adding another.
        QCOMPARE(Keychain::shared().remove(item), KeychainStatus::itemNotFound);

        // Through the speaker-focus calls, for a session signed in to that keyring.
        SpeakerFocusFixture::signIn(QStringLiteral("keyring-token-%1").arg(QCoreApplication::applicationPid()));
        const std::optional<QString> signedIn = SpeakerFocus::currentAccount();
        // Must hold before the value is used below: an empty optional has no account to store
        // under.
        QVERIFY(signedIn);
        SessionKeychain::lockedStoreVoiceFocusProfile(QByteArray("third print"), *signedIn);
        QVERIFY(SpeakerFocus::hasProfile());
        SpeakerFocus::setEnabled(true, defaults());
        SpeakerFocus::deleteProfile(defaults());
        QVERIFY(!SpeakerFocus::hasProfile());
        QVERIFY(!SpeakerFocus::isEnabled(defaults()));
        SpeakerFocus::deleteProfile(defaults()); // nothing left to delete: still fine
        // Removes the session saved above; the fixture's destructor does not sign out.
        SpeakerFocusFixture::signOut();
    }
};

VELOR_TEST(SpeakerFocusProfileTest)

#include "SpeakerFocusProfileTest.moc"
