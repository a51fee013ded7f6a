/*
 * Takes an AuthManager through restore, reload, answers from the networking core, sign-out and
 * adoption, and compares what it did with an exact expected list. Most tests open a fake keychain,
 * build an AuthFixture over it, put a session into the keychain item and call one manager method.
 * The fixture's log then shows calls to neighbours and published values in one sequence, so a step
 * that moves, repeats or goes missing breaks the comparison. Tests that need a signed-in manager
 * clear the log before the step they examine.
 */
#include "account/AuthFixture.h"

#include "account/SessionTokenError.h"
#include "account/InviteStore.h"
#include "history/LocalHistoryStore.h"
#include "personas/PersonalDataReset.h"

#include "fakes/FakeKeychain.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QNetworkRequest>
#include <QtTest>

#include <thread>

namespace {

// Turns a thrown SessionTokenError into a value, so that a test can compare the error itself with
// the expected one. A call that returns normally gives nullopt; exceptions of other types are not
// caught and pass on to the caller.
template<typename Call>
std::optional<SessionTokenError> sessionErrorOf(Call call)
{
    try {
        call();
    } catch (const SessionTokenError &error) {
        return error;
    }
    return std::nullopt;
}

// The networking core answering a request that carried `token`, on a thread of its own as it
// does for real: 401, or 200 with a rotated session.
void answerOnNetworkThread(const QString &token, int status, const QList<HTTPResponse::Header> &headers = {})
{
    std::thread network([&] {
        QNetworkRequest request(QUrl(QStringLiteral("https://api.velor.example/me/quota")));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        SessionKeychain::handleResponse(HTTPResponse(request.url(), status, headers), &request);
    });
    // After the join handleResponse() has finished, but the manager has not yet reacted: the
    // notice from the other thread reaches it only when the GUI thread runs its event loop.
    // Callers therefore wait with a QTRY macro before they check the manager.
    network.join();
}

} // namespace

// The signed-in state: restore at launch, reload after the networking core changed the stored
// session, sign-out with the clearing of every area's per-account data, and adopting a session.
class AuthManagerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // For JWTs the expected equality follows the subject: two tokens for u-1 with nonces 1 and 2
    // are different strings but one account. An opaque token names no account, so there only an
    // identical string counts as the same session.
    void authStateEquality_data()
    {
        QTest::addColumn<std::optional<QString>>("a"); // none: signed out
        QTest::addColumn<std::optional<QString>>("b");
        QTest::addColumn<bool>("equal");
        const std::optional<QString> out;
        QTest::newRow("both signed out") << out << out << true;
        QTest::newRow("signed in and out") << std::optional(QStringLiteral("t")) << out << false;
        QTest::newRow("rotated token of one account")
            << std::optional(serviceJwt(QStringLiteral("u-1"), QStringLiteral("1")))
            << std::optional(serviceJwt(QStringLiteral("u-1"), QStringLiteral("2"))) << true;
        QTest::newRow("two accounts") << std::optional(serviceJwt(QStringLiteral("u-1")))
                                      << std::optional(serviceJwt(QStringLiteral("u-2"))) << false;
        QTest::newRow("same opaque token") << std::optional(QStringLiteral("opaque")) << std::optional(QStringLiteral("opaque"))
                                           << true;
        QTest::newRow("two opaque tokens") << std::optional(QStringLiteral("opaque-1"))
                                           << std::optional(QStringLiteral("opaque-2")) << false;
    }

    void authStateEquality()
    {
        QFETCH(std::optional<QString>, a);
        QFETCH(std::optional<QString>, b);
        QFETCH(bool, equal);
        const auto state = [](const std::optional<QString> &token) {
            return token ? AuthState::loggedIn(*token) : AuthState::loggedOut();
        };
        QCOMPARE(state(a) == state(b), equal);
        QCOMPARE(state(b) == state(a), equal);
    }

    // A first launch: signed out, and the per-account data of every area cleared once, in order.
    void launchWithoutItem()
    {
        // Declared before the fixture, whose constructor builds a manager over the current token
        // store at once. Destruction runs in reverse, so the manager is gone before the fake
        // keychain is.
        FakeKeychainScope keychain;
        AuthFixture f;
        f.preferences->setValue(AuthFixture::kDictateLearningOutboxKey, QStringLiteral("[]"));

        f.manager->restoreSession();

        QVERIFY(!f.manager->isSignedIn());
        // No publish entries are expected: the manager starts signed out with no account values,
        // so the clearing changes nothing that it announces.
        QCOMPARE(f.log, QStringList{QStringLiteral("clipboardCloud.reset")} + AuthFixture::clearingSteps());
        QVERIFY(!f.preferences->contains(AuthFixture::kDictateLearningOutboxKey));
        QCOMPARE(f.accountData.soulsClearedFrom, f.preferences);
        QCOMPARE(keychain.keychain.writeCount(), 0);
    }

    void restore_data()
    {
        QTest::addColumn<double>("expiresIn"); // seconds from now
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("valid") << 3600.0 << true;
        // A session is valid only while its expiry lies after the current time. With an offset of
        // 0 the expiry equals now and already counts as expired.
        QTest::newRow("expires this instant") << 0.0 << false;
        QTest::newRow("expired") << -60.0 << false;
    }

    // A valid session is published, state first; an expired one signs out and stays stored.
    void restore()
    {
        QFETCH(double, expiresIn);
        QFETCH(bool, signedIn);
        FakeKeychainScope keychain;
        AuthFixture f;
        const StoredToken record{QStringLiteral("tok-1"), f.nowSeconds() + expiresIn, QStringLiteral("a@b.c"),
                                    QStringLiteral("13800000000"), true, LoginMethod::email};
        AuthFixture::store(record);

        f.manager->restoreSession();

        QCOMPARE(f.manager->isSignedIn(), signedIn);
        if (signedIn) {
            QCOMPARE(f.manager->state().sessionToken(), std::optional(QStringLiteral("tok-1")));
            QCOMPARE(f.manager->email(), record.email);
            QCOMPARE(f.manager->phone(), record.phone);
            QCOMPARE(f.manager->loginMethod(), record.loginMethod);
            // Restore announces the state before the account values, the reverse of
            // reloadSession() and adoptSession(), which announce it last. A listener to
            // stateChanged cannot rely on one order for all paths.
            QCOMPARE(f.log, (QStringList{"publish.state", "publish.email", "publish.phone", "publish.loginMethod"}));
        } else {
            QCOMPARE(f.log, QStringList{QStringLiteral("clipboardCloud.reset")} + AuthFixture::clearingSteps());
        }
        QCOMPARE(AuthFixture::stored(), std::optional(record));
    }

    // A stored session that cannot be read is thrown to the application; nothing is published or
    // cleared, and the item stays for the next sign-in to overwrite.
    void restoreFailure_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<qint32>("keychainFailure"); // 0: none
        QTest::addColumn<std::optional<SessionTokenError>>("error");
        QTest::newRow("unreadable") << QByteArray(R"({"token":"t"})") << 0 << std::optional(SessionTokenError::unreadable());
        QTest::newRow("unknown method") << QByteArray(R"({"token":"t","expiresAt":4e9,"loginMethod":"fax"})") << 0
                                        << std::optional(SessionTokenError::unreadable());
        // These bytes hold both a token and an expiry, so the expected error can only come from
        // the keychain status.
        QTest::newRow("keychain locked") << QByteArray(R"({"token":"t","expiresAt":4e9})")
                                         << KeychainStatus::interactionNotAllowed
                                         << std::optional(SessionTokenError::keychain(KeychainStatus::interactionNotAllowed));
    }

    void restoreFailure()
    {
        QFETCH(QByteArray, stored);
        QFETCH(qint32, keychainFailure);
        QFETCH(std::optional<SessionTokenError>, error);
        FakeKeychainScope keychain;
        AuthFixture f;
        // The bytes go in through Keychain directly, because AuthFixture::store() takes a
        // StoredToken and could not write a malformed record.
        QCOMPARE(Keychain::shared().add(SessionTokenStore::current().baseQuery(), stored,
                                        KeychainAccessibility::afterFirstUnlock),
                 KeychainStatus::success);
        // The failure is switched on after the item has been added, since the add needs a keychain
        // that answers. A value of 0 leaves the keychain working, and the error then comes from
        // the bytes.
        if (keychainFailure)
            keychain.keychain.failWith(keychainFailure);

        QCOMPARE(sessionErrorOf([&] { f.manager->restoreSession(); }), error);
        QVERIFY(!f.manager->isSignedIn());
        QCOMPARE(f.log, QStringList());

        keychain.keychain.failWith(std::nullopt);
        QCOMPARE(keychain.keychain.item(SessionTokenStore::current().baseQuery()), std::optional(stored));
        // The application's answer to the throw.
        f.manager->applySignedOut();
        QCOMPARE(f.log, QStringList{QStringLiteral("clipboardCloud.reset")} + AuthFixture::clearingSteps());
    }

    // Loads a session into a manager that was signed out. The record has no e-mail and the manager
    // had none either, so publish.email is missing from the expected list: a value is announced
    // only when it changes.
    void reloadPublishesStateLast()
    {
        FakeKeychainScope keychain;
        AuthFixture f;
        AuthFixture::store({QStringLiteral("tok-1"), f.nowSeconds() + 60, std::nullopt, QStringLiteral("13800000000"),
                            true, LoginMethod::phone});
        f.manager->reloadSession();
        QCOMPARE(f.log, (QStringList{"publish.phone", "publish.loginMethod", "publish.state"}));
        QCOMPARE(f.manager->state(), AuthState::loggedIn(QStringLiteral("tok-1")));
    }

    // The backend answers the stored token with 401: the networking core deletes the item and
    // says so from its thread; the manager follows on the GUI thread and signs out.
    void unauthorizedAnswerSignsOut()
    {
        FakeKeychainScope keychain;
        AuthFixture f;
        AuthFixture::store({QStringLiteral("tok-1"), f.nowSeconds() + 3600, QStringLiteral("a@b.c"), std::nullopt, true,
                            LoginMethod::email});
        // The manager has to be signed in before the answer arrives, because a signed-out manager
        // ignores changes of the stored session, as notificationWhileSignedOut() shows.
        f.manager->restoreSession();
        f.log.clear();

        answerOnNetworkThread(QStringLiteral("tok-1"), 401);

        QTRY_VERIFY(!f.manager->isSignedIn());
        QCOMPARE(AuthFixture::stored(), std::nullopt);
        // Unlike logout(), this path starts with the clipboard reset and has no history steps. The
        // phone was empty in the record, so its clearing is not announced.
        QCOMPARE(f.log, (QStringList{QStringLiteral("clipboardCloud.reset")}
                         + QStringList{"publish.email", "publish.loginMethod", "publish.state"}
                         + AuthFixture::clearingSteps()));
    }

    // A rotation of the stored token: the state carries the new token and is still equal, so
    // nothing is announced to the views.
    void rotationKeepsStateEqual()
    {
        FakeKeychainScope keychain;
        AuthFixture f;
        const QString first = serviceJwt(QStringLiteral("u-7"), QStringLiteral("1"));
        const QString rotated = serviceJwt(QStringLiteral("u-7"), QStringLiteral("2"));
        AuthFixture::store({first, f.nowSeconds() + 600, QStringLiteral("a@b.c"), std::nullopt, true, LoginMethod::google});
        f.manager->restoreSession();
        const AuthState before = f.manager->state();
        f.log.clear();

        // The expiry is written with format 'f' and no decimals, because the default format keeps
        // six significant digits: 1900007200 would become 1.90001e+09 and lose the exact second.
        answerOnNetworkThread(first, 200,
                              {{"X-Velor-Session-Token", rotated.toUtf8()},
                               {"X-Velor-Session-Expires-At", QByteArray::number(f.nowSeconds() + 7200, 'f', 0)}});

        // Waits for the new token and not for equality with the earlier state, which already holds
        // before the rotation arrives and would end the wait at once.
        QTRY_COMPARE(f.manager->state().sessionToken(), std::optional(rotated));
        QVERIFY(f.manager->state() == before);
        // The answer's headers carry only a token and an expiry, so the e-mail and the sign-in
        // method have to survive from the stored record.
        QCOMPARE(f.manager->email(), std::optional(QStringLiteral("a@b.c")));
        QCOMPARE(f.manager->loginMethod(), std::optional(LoginMethod::google));
        QCOMPARE(f.log, QStringList());
    }

    // Signed out, a change of the stored session is none of the manager's business.
    void notificationWhileSignedOut()
    {
        FakeKeychainScope keychain;
        AuthFixture f;
        AuthFixture::store({QStringLiteral("tok-1"), f.nowSeconds() + 600});
        NotificationCenter::defaultCenter().post(SessionKeychain::credentialsChangedNotification);
        // Gives a queued handler the chance to run; without it the checks below could pass before
        // the manager had any occasion to react.
        TestHelpers::processEvents();
        QVERIFY(!f.manager->isSignedIn());
        QCOMPARE(f.log, QStringList());
    }

    // Sign-out: a new history epoch, the item deleted, the account's values gone (also a pending
    // Google binding and the last error), state last, then every area cleared.
    void logout_data()
    {
        QTest::addColumn<bool>("deleteFails");
        QTest::newRow("item deleted") << false;
        QTest::newRow("keychain refuses the delete") << true;
    }

    void logout()
    {
        QFETCH(bool, deleteFails);
        FakeKeychainScope keychain;
        AuthFixture f;
        AuthFixture::store({QStringLiteral("tok-1"), f.nowSeconds() + 600, QStringLiteral("a@b.c"),
                            QStringLiteral("13800000000"), true, LoginMethod::email});
        f.manager->restoreSession();
        // The pending binding and the error text are set so that logout has something to remove.
        // Setting the text writes publish.lastErrorMessage, which is why the log is cleared
        // afterwards. The binding has no log entry and is checked by value.
        f.manager->setPendingGoogleBind(GoogleSignInRules::Authorization{QStringLiteral("ticket"), QStringLiteral("verifier")});
        f.manager->setLastErrorMessage(QStringLiteral("绑定冲突，请稍后重试"));
        f.log.clear();
        if (deleteFails)
            keychain.keychain.failWith(KeychainStatus::interactionNotAllowed);

        f.manager->logout();

        QVERIFY(!f.manager->isSignedIn());
        QCOMPARE(f.manager->email(), std::nullopt);
        QCOMPARE(f.manager->phone(), std::nullopt);
        QCOMPARE(f.manager->loginMethod(), std::nullopt);
        QCOMPARE(f.manager->pendingGoogleBind(), std::nullopt);
        QCOMPARE(f.manager->lastErrorMessage(), std::nullopt);
        QCOMPARE(f.log, (QStringList{"history.resetSyncLedger", "history.incrementSyncGeneration", "clipboardCloud.reset",
                                     "publish.email", "publish.phone", "publish.loginMethod",
                                     "publish.lastErrorMessage", "publish.state"}
                         + AuthFixture::clearingSteps()));
        QCOMPARE(f.accountData.lastProtectBeforeMs, std::optional(f.nowSeconds() * 1000.0));
        QCOMPARE(f.accountData.syncGeneration, 1);
        // stored() needs a readable keychain, hence the failure is lifted first. The item survives
        // exactly when the delete was refused, while the manager is signed out in both rows.
        keychain.keychain.failWith(std::nullopt);
        QCOMPARE(AuthFixture::stored().has_value(), deleteFails);
    }

    // Adopting a new session publishes the account by its sign-in method, state last; where a
    // method names no phone, the published phone stays as it was.
    void adoptSession_data()
    {
        QTest::addColumn<StoredToken>("record");
        QTest::addColumn<std::optional<QString>>("email");
        QTest::addColumn<std::optional<QString>>("phone");
        QTest::addColumn<QStringList>("published");
        const double expiry = 1'900'000'000;
        // Must be the number that adoptSession() signs in with first, since the apple and email
        // rows expect it to be still published.
        const std::optional<QString> earlierPhone = QStringLiteral("13900000000");
        const std::optional<QString> none;
        QTest::newRow("apple") << StoredToken{"t", expiry, QStringLiteral("x@relay.example"), none, true, LoginMethod::apple}
                               << std::optional(QStringLiteral("x@relay.example")) << earlierPhone
                               << QStringList{"publish.email", "publish.loginMethod", "publish.state"};
        QTest::newRow("email") << StoredToken{"t", expiry, QStringLiteral("a@b.c"), none, true, LoginMethod::email}
                               << std::optional(QStringLiteral("a@b.c")) << earlierPhone
                               << QStringList{"publish.email", "publish.loginMethod", "publish.state"};
        // The session before this one was also a phone sign-in without an e-mail. Login method and
        // e-mail keep their values, so only phone and state are announced.
        QTest::newRow("phone") << StoredToken{"t", expiry, none, QStringLiteral("13700000000"), true, LoginMethod::phone}
                               << none << std::optional(QStringLiteral("13700000000"))
                               << QStringList{"publish.phone", "publish.state"};
        // Google clears the phone although its record, like those of apple and email, has none:
        // 13900000000 goes to nullopt, which adds publish.phone to the list.
        QTest::newRow("google") << StoredToken{"t", expiry, QStringLiteral("g@b.c"), none, true, LoginMethod::google}
                                << std::optional(QStringLiteral("g@b.c")) << none
                                << QStringList{"publish.email", "publish.phone", "publish.loginMethod", "publish.state"};
    }

    void adoptSession()
    {
        QFETCH(StoredToken, record);
        QFETCH(std::optional<QString>, email);
        QFETCH(std::optional<QString>, phone);
        QFETCH(QStringList, published);
        FakeKeychainScope keychain;
        AuthFixture f;
        // Signed in by phone before.
        f.manager->adoptSession({QStringLiteral("t0"), 1'900'000'000, std::nullopt, QStringLiteral("13900000000"), true,
                                 LoginMethod::phone});
        f.log.clear();

        f.manager->adoptSession(record);

        QCOMPARE(AuthFixture::stored(), std::optional(record));
        QCOMPARE(f.manager->state().sessionToken(), std::optional(QStringLiteral("t")));
        QCOMPARE(f.manager->email(), email);
        QCOMPARE(f.manager->phone(), phone);
        QCOMPARE(f.manager->loginMethod(), record.loginMethod);
        QCOMPARE(f.log, (QStringList{"history.resetSyncLedger", "history.incrementSyncGeneration"} + published));
        // Each adoption adds one generation, and clearing the log does not reset the count: the
        // phone session before made it 1, the one under test makes it 2.
        QCOMPARE(f.accountData.syncGeneration, 2);
    }

    // A session that cannot be saved is not adopted: nothing published, history untouched.
    void adoptSessionSaveFails()
    {
        FakeKeychainScope keychain;
        AuthFixture f;
        keychain.keychain.failWith(KeychainStatus::notAvailable);
        const auto error = sessionErrorOf([&] {
            f.manager->adoptSession({QStringLiteral("t"), 1'900'000'000, QStringLiteral("a@b.c"), std::nullopt, true,
                                     LoginMethod::email});
        });
        QCOMPARE(error, std::optional(SessionTokenError::keychain(KeychainStatus::notAvailable)));
        QVERIFY(!f.manager->isSignedIn());
        // An empty log also fixes the order inside the adoption: the save comes before the history
        // bookkeeping, which would otherwise have left two entries.
        QCOMPARE(f.log, QStringList());
    }

    // The application's construction: its own e-mail and phone channels, the skills, memories and
    // invite stores.
    void applicationConstruction()
    {
        FakeKeychainScope keychain;
        FakeTimeScope time;
        InviteStore invites(std::make_shared<BackendClient>());
        LocalHistoryStore history([] { return std::nullopt; });
        QStringList log;
        FakeAccountDataServices context(log);
        SkillsStore skills(std::make_shared<BackendClient>());
        MemoriesStore memories(std::make_shared<BackendClient>());
        memories.setMemories({{1, QStringLiteral("住在杭州"), 1700000000}});
        memories.setErrorMessage(QStringLiteral("旧的错误"));
        PersonalDataReset personalData(skills, memories);
        // Empty providers let the manager build its own code channels. The recording double fills
        // several service slots, while history, personal data and invites are real objects; they
        // are all declared above the manager and so outlive it.
        AuthManager manager(SessionTokenStore::current(), {},
                               AccountDataServices{&history, &context, context.services().clipboardCloud, context.services().stats,
                                                      &context, &personalData, &invites, &context});
        AuthFixture::store({QStringLiteral("tok-1"), time.clock.nowSecondsSince1970() + 60});
        manager.restoreSession();
        QVERIFY(manager.isSignedIn());
        manager.logout();
        QVERIFY(!manager.isSignedIn());
        QCOMPARE(AuthFixture::stored(), std::nullopt);
        QVERIFY(log.contains(QStringLiteral("context.clearLocalData")));
        QVERIFY(log.contains(QStringLiteral("clipboardCloud.reset")));
        QVERIFY(memories.memories().isEmpty());
        QVERIFY(!memories.errorMessage());
        QVERIFY(!invites.snapshot());
        QVERIFY(!invites.errorMessage());
    }

    // Calls the static token providers with no manager in existence, so the answer comes from the
    // keychain item and the clock alone: no item gives missing, an expiry one second ahead gives
    // the token.
    void tokenProviders()
    {
        FakeKeychainScope keychain;
        FakeTimeScope time;
        QCOMPARE(sessionErrorOf([] { (void)AuthManager::storedSessionToken(); }),
                 std::optional(SessionTokenError::missing()));
        AuthFixture::store({QStringLiteral("tok-1"), time.clock.nowSecondsSince1970() + 1});
        QCOMPARE(AuthManager::storedSessionToken(), QStringLiteral("tok-1"));
        // A bearer-free client never gets the stored token.
        QCOMPARE(sessionErrorOf([] { (void)AuthManager::unauthenticatedSessionToken(); }),
                 std::optional(SessionTokenError::missing()));
        // The clock reaches the stored expiry exactly, and as in restore() the equal instant
        // counts as expired. The item is still there, so the error is expired and not missing.
        time.advance(std::chrono::seconds(1));
        QCOMPARE(sessionErrorOf([] { (void)AuthManager::storedSessionToken(); }),
                 std::optional(SessionTokenError::expired()));
    }
};

VELOR_TEST(AuthManagerTest)
#include "AuthManagerTest.moc"
