/*
 * Exercises the saved session from both ends: records go in through SessionKeychain::lockedSave or
 * as raw bytes, and come out through lockedRead, validToken() or the keychain's own data. Cases
 * that need real storage open a TestKeyringScope; cases that count items, read accessibility or
 * inject failures open a FakeKeychainScope. A scope has to exist before
 * SessionTokenStore::current() is called, because the service name is built from the scope's
 * bundle identifier. The case without a secret service starts this same executable again with a
 * changed environment and then searches the folders it was given.
 */
#include "account/SessionTokenStore.h"
#include "network/SessionKeychain.h"

#include "fakes/FakeKeychain.h"
#include "fakes/FakeTime.h"
#include "support/TestKeyring.h"
#include "support/TestRegistry.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

// The session item on a real gnome-keyring: record format, validity, save over an existing item,
// and failing closed without a secret service.
class SessionTokenStoreTest : public QObject {
    Q_OBJECT

    static void writeRaw(const QByteArray &data)
    {
        // Bypasses the record encoder, so a test can store bytes that StoredToken would not
        // produce. A failed comparison here marks the test as failed but returns only from this
        // helper, so the caller may still go on.
        QCOMPARE(Keychain::shared().add(SessionTokenStore::current().baseQuery(), data,
                                        KeychainAccessibility::afterFirstUnlock),
                 KeychainStatus::success);
    }

    // Turns a throw into a value, so a test can compare the error with an expected one; nullopt
    // means that the call returned normally. Exceptions of other types are not caught and fail the
    // test. A QCOMPARE inside the passed lambda leaves only the lambda, not the test.
    template<typename Call>
    static std::optional<SessionTokenError> errorOf(Call call)
    {
        try {
            call();
        } catch (const SessionTokenError &error) {
            return error;
        }
        return std::nullopt;
    }

private Q_SLOTS:
    void serviceAndQuery()
    {
        TestKeyringScope scope;
        const SessionTokenStore store = SessionTokenStore::current();
        QCOMPARE(store.service(), scope.bundleIdentifier() + QStringLiteral(".session"));
        QCOMPARE(store.account(), QStringLiteral("current"));
        QCOMPARE(store.baseQuery(), (KeychainQuery{store.service(), QStringLiteral("current")}));
    }

    // validToken() against the stored expiry; an expired item stays where it is.
    void validity_data()
    {
        QTest::addColumn<double>("offsetSeconds");
        QTest::addColumn<bool>("valid");
        // The smallest step past now must survive the addition: a double near 1.7e9 has steps of
        // about 2.4e-7, so 0.001 is not rounded away at such a time.
        QTest::newRow("later by a fraction") << 0.001 << true;
        // The comparison is strict: a token whose expiry equals the current time has already
        // expired.
        QTest::newRow("equal to now") << 0.0 << false;
        QTest::newRow("in the past") << -3600.0 << false;
    }

    void validity()
    {
        QFETCH(double, offsetSeconds);
        QFETCH(bool, valid);
        VELOR_REQUIRE_TEST_KEYRING();
        TestKeyringScope scope;
        // Time stands still under the fake clock, so the expiry is computed and judged at the same
        // instant. With a running clock the row of 0.001 seconds could expire between the save and
        // the check.
        FakeTimeScope time;
        const SessionTokenStore store = SessionTokenStore::current();
        const double now = time.clock.nowSecondsSince1970();
        SessionKeychain::lockedSave({QStringLiteral("tok-1"), now + offsetSeconds}, store);

        // The comparison in the lambda is reached only if validToken() returns. For an expired row
        // it throws first, and errorOf hands the error to the checks below.
        const auto error = errorOf([&] { QCOMPARE(store.validToken(), QStringLiteral("tok-1")); });
        QCOMPARE(error.has_value(), !valid);
        if (error)
            QCOMPARE(error->kind(), SessionTokenError::Kind::expired);
        // lockedRead does not judge the expiry, so it still finds the record after validToken()
        // has refused it.
        QVERIFY(SessionKeychain::lockedRead(store).has_value());
    }

    // An expiry that is not a number never counts as valid, and such a record cannot be written.
    void notANumberExpiry()
    {
        const StoredToken record{QStringLiteral("tok"), std::numeric_limits<double>::quiet_NaN()};
        // Every ordered comparison with NaN is false. A test of the form "expiry > now" therefore
        // refuses the record, while the seemingly equal "not (expiry <= now)" would accept it. The
        // second call uses a time so early that ordinary expiries lie after it.
        QVERIFY(!record.isValid(0));
        QVERIFY(!record.isValid(-1e300));

        FakeKeychainScope keychain;
        // The encoding fails before anything reaches the keychain, which the item count of 0
        // confirms. The exception is a StoredTokenEncodingError, not a SessionTokenError, so
        // errorOf would not catch it.
        QVERIFY_THROWS_EXCEPTION(StoredTokenEncodingError, SessionTokenStore::current().save(record));
        QCOMPARE(keychain.keychain.itemCount(), 0);
    }

    void noItem()
    {
        VELOR_REQUIRE_TEST_KEYRING();
        TestKeyringScope scope;
        const SessionTokenStore store = SessionTokenStore::current();
        // An absent item is a normal answer for lockedRead, which returns nullopt. Only
        // validToken(), which must deliver a token, turns it into the error "missing".
        QCOMPARE(SessionKeychain::lockedRead(store), std::nullopt);
        QCOMPARE(errorOf([&] { (void)store.validToken(); }), SessionTokenError::missing());
    }

    // What the keychain holds, decoded.
    void decoding_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<std::optional<StoredToken>>("expected"); // none: unreadable
        // Half a second has an exact binary form, so the decoded expiry can be compared for
        // equality without a tolerance.
        StoredToken minimal{QStringLiteral("t"), 1767225600.5};
        StoredToken full{QStringLiteral("t"), 1767225600, QStringLiteral("a@b.c"), QStringLiteral("+8613800000000"),
                            true, LoginMethod::google};
        QTest::newRow("token and expiry only") << QByteArray(R"({"token":"t","expiresAt":1767225600.5})")
                                               << std::optional(minimal);
        QTest::newRow("all keys") << QByteArray(R"({"token":"t","expiresAt":1767225600,"email":"a@b.c",)"
                                                R"("phone":"+8613800000000","requestedEmailScope":true,"loginMethod":"google"})")
                                  << std::optional(full);
        // A null optional reads the same as an absent one, and a key the decoder does not know is
        // skipped. A record with additional keys therefore stays readable.
        QTest::newRow("null optionals and an unknown key")
            << QByteArray(R"({"token":"t","expiresAt":1767225600.5,"email":null,"loginMethod":null,"future":[1]})")
            << std::optional(minimal);
        // One bad value spoils the whole record: an unknown method name is not dropped to leave a
        // record without a method. The same holds below for an e-mail that is a number.
        QTest::newRow("unknown login method") << QByteArray(R"({"token":"t","expiresAt":1,"loginMethod":"wechat"})")
                                              << std::optional<StoredToken>();
        QTest::newRow("token missing") << QByteArray(R"({"expiresAt":1})") << std::optional<StoredToken>();
        // Numbers in quotes are not converted; the expiry must be a JSON number.
        QTest::newRow("expiry a string") << QByteArray(R"({"token":"t","expiresAt":"1"})") << std::optional<StoredToken>();
        QTest::newRow("optional of the wrong kind") << QByteArray(R"({"token":"t","expiresAt":1,"email":5})")
                                                    << std::optional<StoredToken>();
        QTest::newRow("not JSON") << QByteArray("token=t") << std::optional<StoredToken>();
    }

    void decoding()
    {
        QFETCH(QByteArray, stored);
        QFETCH(std::optional<StoredToken>, expected);
        VELOR_REQUIRE_TEST_KEYRING();
        TestKeyringScope scope;
        writeRaw(stored);
        const SessionTokenStore store = SessionTokenStore::current();
        if (expected) {
            QCOMPARE(SessionKeychain::lockedRead(store), expected);
        } else {
            // Unreadable data is reported as an error of its own and not as nullopt, so a caller
            // can tell a damaged item from an absent one.
            QCOMPARE(errorOf([&] { (void)SessionKeychain::lockedRead(store); }), SessionTokenError::unreadable());
            // The store never deletes what it cannot read.
            QCOMPARE(Keychain::shared().copyData(store.baseQuery()).data, stored);
        }
    }

    // Absent optionals are left out, never written as null; a save replaces an existing item, whose
    // unknown keys it drops (it writes only its own six).
    void encodingAndSaveOverExisting()
    {
        VELOR_REQUIRE_TEST_KEYRING();
        TestKeyringScope scope;
        writeRaw(R"({"token":"old","expiresAt":1,"future":true})");
        const SessionTokenStore store = SessionTokenStore::current();
        const StoredToken record{QStringLiteral("new"), 1767225600.25, QStringLiteral("a@b.c"), std::nullopt, true,
                                    LoginMethod::email};
        SessionKeychain::lockedSave(record, store);

        const QByteArray raw = Keychain::shared().copyData(store.baseQuery()).data;
        const auto object = Json::parse(raw);
        QVERIFY(object && object->is_object());
        // Of the six keys only the phone is unset in this record, which leaves token, expiresAt,
        // email, requestedEmailScope and loginMethod.
        QCOMPARE(object->size(), size_t(5));
        QVERIFY(!object->contains("phone"));
        QVERIFY(!object->contains("future"));
        QCOMPARE(Json::require<QString>(*object, "loginMethod"), QStringLiteral("email"));
        // A second store built the same way sees the same record.
        QCOMPARE(SessionKeychain::lockedRead(SessionTokenStore(store.service(), QStringLiteral("current"))), record);
    }

    // The desktop's own tool reads the session item as the JSON of the record.
    void secretToolReadsTheRecord()
    {
        VELOR_REQUIRE_TEST_KEYRING();
        TestKeyringScope scope;
        const StoredToken record{QStringLiteral("tok/1"), 1767225600.5, std::nullopt, QStringLiteral("+8613800000000"),
                                    true, LoginMethod::phone};
        SessionKeychain::lockedSave(record, SessionTokenStore::current());
        QProcess tool;
        // The lookup names the same two attributes as baseQuery(), service and account, so it also
        // checks that the item carries them in a form other programs can search for.
        tool.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("service"), scope.service(),
                                                   QStringLiteral("account"), QStringLiteral("current")});
        // Also false if the program could not be started, so this test needs secret-tool to be
        // installed.
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 0);
        const QByteArray json = tool.readAllStandardOutput().trimmed();
        // Compares the exact bytes: keys in alphabetical order, the slash in the token escaped as
        // \/, the fraction of the expiry kept and no email key. A change of the JSON writer's
        // formatting shows up here even if decoding still works.
        QCOMPARE(json, QByteArray(R"({"expiresAt":1767225600.5,"loginMethod":"phone","phone":"+8613800000000",)"
                                  R"("requestedEmailScope":true,"token":"tok\/1"})"));
        QCOMPARE(StoredToken::decode(json), record);
    }

    // Saving over an item keeps the item's accessibility; a new item is accessible after first unlock.
    void saveKeepsTheAccessibilityOfAnExistingItem()
    {
        FakeKeychainScope scope;
        const SessionTokenStore store = SessionTokenStore::current();
        SessionKeychain::lockedSave({QStringLiteral("a"), 1}, store);
        QCOMPARE(scope.keychain.accessibility(store.baseQuery()), KeychainAccessibility::afterFirstUnlock);

        QVERIFY(scope.keychain.remove(store.baseQuery()) == KeychainStatus::success);
        // The existing item holds "{}", which has no token and so is not a readable record. The
        // save below must succeed all the same, replacing the content without depending on what
        // was there.
        QVERIFY(scope.keychain.add(store.baseQuery(), "{}", KeychainAccessibility::whenUnlocked) == KeychainStatus::success);
        SessionKeychain::lockedSave({QStringLiteral("b"), 2}, store);
        QCOMPARE(scope.keychain.accessibility(store.baseQuery()), KeychainAccessibility::whenUnlocked);
        QCOMPARE(SessionKeychain::lockedRead(store)->token, QStringLiteral("b"));
    }

    // A keychain failure surfaces with its status; a failed save leaves the old item alone.
    void keychainFailures()
    {
        FakeKeychainScope scope;
        const SessionTokenStore store = SessionTokenStore::current();
        SessionKeychain::lockedSave({QStringLiteral("a"), 1}, store);
        // The failure stays in force for the calls that follow until it is cleared with nullopt,
        // so it meets both the save and the read.
        scope.keychain.failWith(KeychainStatus::interactionNotAllowed);
        const auto expected = SessionTokenError::keychain(KeychainStatus::interactionNotAllowed);
        QCOMPARE(errorOf([&] { SessionKeychain::lockedSave({QStringLiteral("b"), 2}, store); }), expected);
        // A keychain that refuses access must not look like an absent session: validToken() passes
        // the status on instead of reporting "missing".
        QCOMPARE(errorOf([&] { (void)store.validToken(); }), expected);
        QCOMPARE(expected.sourceText(), QStringLiteral("无法读取登录状态"));
        scope.keychain.failWith(std::nullopt);
        QCOMPARE(SessionKeychain::lockedRead(store)->token, QStringLiteral("a"));
    }

    // Without a secret service the store reports the failure and keeps the session nowhere else.
    // The work runs in a child process whose session bus does not exist and whose home, runtime
    // and temporary folders are fresh; afterwards they hold no file.
    void failsClosedWithoutSecretService()
    {
        // Removed with its content when the test returns, so the scan for files has to happen in
        // this function, after the child has ended.
        QTemporaryDir root;
        const QString home = root.filePath(QStringLiteral("home"));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELOR_SESSION_STORE_CHILD"), QStringLiteral("1"));
        environment.insert(QStringLiteral("VELOR_TEST_KEEP_HOME"), QStringLiteral("1"));
        // The result is unix:path= followed by a path inside the temporary folder where no socket
        // is created, so a connection to the session bus fails.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), root.filePath(QStringLiteral("no-bus")).prepend(QStringLiteral("unix:path=")));
        environment.remove(QStringLiteral("DISPLAY")); // no bus may be started on the X display either
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Home, data, configuration, cache, runtime and temporary paths all lie under root, so one
        // recursive scan of root covers them.
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("TMPDIR"), root.filePath(QStringLiteral("tmp")));
        child.setProcessEnvironment(environment);
        // The child's output goes straight to this process's output; otherwise a check that fails
        // in the child would be visible here only as an exit code.
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("SessionTokenStoreTest"), QStringLiteral("childWithoutSecretService")});
        QVERIFY(child.waitForFinished(60000));
        // A crash is ruled out first, because the exit code means something only after a normal
        // exit.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);

        // Nothing at all was written (a font cache of the toolkit aside), let alone the token.
        QDirIterator files(root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        // Hidden files are included, since much of what is written to a home folder starts with a
        // dot. Even the tolerated font cache files are searched for the token, whose text must
        // match the one saved in childWithoutSecretService.
        while (files.hasNext()) {
            const QString path = files.next();
            QVERIFY2(path.contains(QStringLiteral("/cache/fontconfig/")), qPrintable(path));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(!file.readAll().contains("fail-closed-secret"));
        }
    }

    // Runs only as the child of failsClosedWithoutSecretService.
    void childWithoutSecretService()
    {
        // In an ordinary run of the suite a secret service may be reachable, and the expected
        // errors below would not occur.
        if (!qEnvironmentVariableIsSet("VELOR_SESSION_STORE_CHILD"))
            QSKIP("runs in the child process of failsClosedWithoutSecretService");
        const SessionTokenStore store = SessionTokenStore::current();
        const auto notAvailable = SessionTokenError::keychain(KeychainStatus::notAvailable);
        // An expiry of 4e9 seconds lies in the year 2096, so none of the failures below can come
        // from an expired token.
        QCOMPARE(errorOf([&] { SessionKeychain::lockedSave({QStringLiteral("fail-closed-secret"), 4e9}, store); }),
                 notAvailable);
        // The missing service is an error here, not nullopt; otherwise it would pass for a user
        // who is not signed in. Deleting reports it too, so a caller does not take the item for
        // removed.
        QCOMPARE(errorOf([&] { (void)SessionKeychain::lockedRead(store); }), notAvailable);
        QCOMPARE(errorOf([&] { (void)store.validToken(); }), notAvailable);
        QCOMPARE(errorOf([&] { SessionKeychain::lockedDelete(store); }), notAvailable);
    }
};

VELOR_TEST(SessionTokenStoreTest)
#include "SessionTokenStoreTest.moc"
