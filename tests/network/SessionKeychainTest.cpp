/*
 * Checks how a stored session token is locked, read, rotated, deleted and turned into an account
 * key. Pure checks (token validation, hello parsing, account keys) are table tests whose expected
 * values are written out by hand. Storage checks first set up a fake keychain or a test keyring,
 * put a record in, call the session code, then look at what the store holds afterwards. Tests that
 * depend on expiry through the current time also install a fake clock. The response tests tie
 * these together: a status, headers and the request's own token go in, and the stored record plus
 * the notifications seen come out.
 */
#include "network/SessionKeychain.h"

#include "fakes/FakeKeychain.h"
#include "fakes/FakeTime.h"
#include "support/TestHelpers.h"
#include "support/TestKeyring.h"
#include "support/TestRegistry.h"

#include <QCryptographicHash>
#include <QNetworkRequest>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace {

// Builds a token of three dot-separated parts from the payload given. The last part is a fixed
// text, not computed from the payload, so these tokens only suit code that reads the payload
// without checking a signature.
QString jwt(const QByteArray &payload)
{
    // JWT parts use the URL-safe alphabet without trailing '='; ordinary padded base64 would be a
    // different encoding from the one real tokens carry.
    const auto part = [](const QByteArray &bytes) {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part(R"({"alg":"HS256","typ":"JWT"})") + QLatin1Char('.') + part(payload) + QStringLiteral(".c2lnbmF0dXJl");
}

// The expected key for a token that names no usable user: a fixed prefix plus the SHA-256 of the
// whole token in lower-case hex. It is computed here independently, so a change of prefix, hash or
// encoding in the tested code shows up as a mismatch.
QString digestKey(const QString &token)
{
    return QStringLiteral("velor-token:")
        + QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Reads the raw record rather than going through the session code, so members that code does not
// know stay visible. Call it only while an item with valid JSON is stored, because the parse
// result is dereferenced unchecked.
Json::Value storedJson()
{
    return *Json::parse(Keychain::shared().copyData(SessionTokenStore::current().baseQuery()).data);
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name without that ending, which then runs once per row and fetches its columns by name
// and type.
class SessionKeychainTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Nested entries on one thread run directly; the thread's mark lives exactly as long as the
    // outermost entry; an exception leaves with the lock released.
    void withLockNestsAndReleasesOnThrow()
    {
        QVERIFY(!SessionKeychain::isLockHeldByCurrentThread());
        // The value 42 travels out through three levels of locking, so this proves both that
        // results are returned and that the thread's mark is set at the innermost level; a missing
        // mark would give 0.
        const int result = SessionKeychain::withLock([] {
            return SessionKeychain::withLock([] {
                return SessionKeychain::withLock([] { return SessionKeychain::isLockHeldByCurrentThread() ? 42 : 0; });
            });
        });
        QCOMPARE(result, 42);
        QVERIFY(!SessionKeychain::isLockHeldByCurrentThread());

        // The exception starts in a nested entry and must pass through the outer one as well, so
        // both levels have to unwind.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, SessionKeychain::withLock([] {
            SessionKeychain::withLock([] { throw std::runtime_error("inner"); });
        }));
        QVERIFY(!SessionKeychain::isLockHeldByCurrentThread());
        bool otherThreadEntered = false;
        // Only another thread can prove the release: this thread might get back in as a nested
        // entry. If the lock were still held, the join would never return. The join also makes the
        // plain bool readable here without a race.
        std::thread([&] { SessionKeychain::withLock([&] { otherThreadEntered = true; }); }).join();
        QVERIFY(otherThreadEntered);
    }

    // A second thread waits while the first holds the lock.
    void withLockExcludesOtherThreads()
    {
        // Both flags are atomic so that the detector itself stays well defined even if the lock
        // fails to keep the threads apart.
        std::atomic<bool> inside{false};
        std::atomic<bool> overlap{false};
        auto work = [&] {
            for (int i = 0; i < 2000; ++i) {
                SessionKeychain::withLock([&] {
                    // exchange returns the previous value, so true means the other thread had
                    // entered and not yet left.
                    if (inside.exchange(true))
                        overlap = true;
                    inside = false;
                });
            }
        };
        std::thread a(work);
        std::thread b(work);
        a.join();
        b.join();
        QVERIFY(!overlap);
    }

    void lockedDelete()
    {
        FakeKeychainScope scope;
        const SessionTokenStore store = SessionTokenStore::current();
        SessionKeychain::lockedSave({QStringLiteral("t"), 1}, store);
        SessionKeychain::lockedDelete(store);
        QCOMPARE(scope.keychain.itemCount(), 0);
        // Deleting is idempotent: a missing item counts as already deleted, and only a real
        // keychain failure, as forced below, becomes an exception carrying its status.
        SessionKeychain::lockedDelete(store); // no item: success too

        scope.keychain.failWith(KeychainStatus::notAvailable);
        try {
            SessionKeychain::lockedDelete(store);
            QFAIL("a failed delete must throw");
        } catch (const SessionTokenError &error) {
            QCOMPARE(error, SessionTokenError::keychain(KeychainStatus::notAvailable));
        }
    }

    void validatedRotation_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<double>("expiresAt");
        QTest::addColumn<bool>("valid");
        // Must equal the third argument passed in validatedRotation(), since the rows place their
        // expiries relative to it.
        const double now = 1000;
        QTest::newRow("plain") << "abc.DEF-_~+/=" << now + 1 << true;
        // The length limit is inclusive: 16384 characters pass, one more fails.
        QTest::newRow("16384 characters") << QString(16384, QLatin1Char('a')) << now + 1 << true;
        QTest::newRow("16385 characters") << QString(16385, QLatin1Char('a')) << now + 1 << false;
        QTest::newRow("empty") << "" << now + 1 << false;
        QTest::newRow("space") << "ab cd" << now + 1 << false;
        QTest::newRow("trailing newline") << "abcd\n" << now + 1 << false;
        QTest::newRow("tab") << "\tabcd" << now + 1 << false;
        // U+3000 is white space outside ASCII, so a check for blanks, tabs and line ends alone
        // would accept it.
        QTest::newRow("ideographic space") << QStringLiteral("ab\u3000cd") << now + 1 << false;
        // The expiry must lie strictly after now: with now at 1000, 1001 passes and 1000 fails.
        QTest::newRow("expiry equal to now") << "abc" << now << false;
        QTest::newRow("expiry in the past") << "abc" << now - 1 << false;
        // Every ordering comparison with NaN is false, so a test that merely rejects "expiry <=
        // now" would let it through. Infinity is later than any time and likewise needs a
        // finiteness check.
        QTest::newRow("expiry not a number") << "abc" << std::numeric_limits<double>::quiet_NaN() << false;
        QTest::newRow("expiry infinite") << "abc" << std::numeric_limits<double>::infinity() << false;
    }

    void validatedRotation()
    {
        QFETCH(QString, token);
        QFETCH(double, expiresAt);
        QFETCH(bool, valid);
        QCOMPARE(SessionKeychain::validatedRotation(token, expiresAt, 1000), valid);
    }

    void rotationFromHello_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<std::optional<SessionKeychain::Rotation>>("expected");
        // The fake clock stands at 1767225600 + 1000 s.
        const SessionKeychain::Rotation rotation{QStringLiteral("new-token"), 1767300000.5};
        // The extra member "x" must not disturb parsing, and the half second must survive. This
        // expiry is 73400.5 s ahead of the fake clock at 1767226600.
        QTest::newRow("hello") << R"({"type":"hello","sessionToken":"new-token","expiresAt":1767300000.5,"x":1})"
                               << std::optional(rotation);
        QTest::newRow("other type") << R"({"type":"quota","sessionToken":"new-token","expiresAt":1767300000.5})"
                                    << std::optional<SessionKeychain::Rotation>();
        QTest::newRow("no token") << R"({"type":"hello","expiresAt":1767300000.5})" << std::optional<SessionKeychain::Rotation>();
        // Numeric text is not converted; the expiry has to be a JSON number.
        QTest::newRow("expiry as text") << R"({"type":"hello","sessionToken":"t","expiresAt":"1767300000"})"
                                        << std::optional<SessionKeychain::Rotation>();
        // This expiry lies 1000 s before the fake clock, so a well-formed message is still
        // refused.
        QTest::newRow("expired") << R"({"type":"hello","sessionToken":"t","expiresAt":1767225600})"
                                 << std::optional<SessionKeychain::Rotation>();
        QTest::newRow("token with space") << R"({"type":"hello","sessionToken":"a b","expiresAt":1767300000})"
                                          << std::optional<SessionKeychain::Rotation>();
        QTest::newRow("not an object") << R"(["hello"])" << std::optional<SessionKeychain::Rotation>();
        QTest::newRow("not JSON") << "hello" << std::optional<SessionKeychain::Rotation>();
    }

    void rotationFromHello()
    {
        QFETCH(QString, message);
        QFETCH(std::optional<SessionKeychain::Rotation>, expected);
        // rotation() takes no time argument, so the clock has to be fixed before the call for the
        // rows to mean the same on every run.
        FakeTimeScope time;
        QCOMPARE(SessionKeychain::rotation(message), expected);
    }

    // The stored record is rewritten only for the token it holds and a later expiry; every other
    // member survives, unknown ones too.
    void lockedRotate_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<double>("expiresAt");
        QTest::addColumn<bool>("rotated");
        QTest::newRow("later expiry") << "old" << 2000.5 << true;
        // The stored expiry is 1000 and must be exceeded; an equal one changes nothing, so the
        // same rotation arriving twice is harmless.
        QTest::newRow("same expiry") << "old" << 1000.0 << false;
        QTest::newRow("earlier expiry") << "old" << 999.0 << false;
        // The expiry here is late enough, which leaves the token mismatch as the sole reason for
        // refusal.
        QTest::newRow("another stored token") << "other" << 2000.0 << false;
    }

    void lockedRotate()
    {
        QFETCH(QString, from);
        QFETCH(double, expiresAt);
        QFETCH(bool, rotated);
        VELOR_REQUIRE_TEST_KEYRING();
        TestKeyringScope scope;
        // Written as raw JSON instead of through lockedSave so that it can hold members such as
        // "zz", whose survival is being tested.
        const QByteArray original = R"({"email":"a@b.c","expiresAt":1000,"loginMethod":"email","token":"old","zz":{"k":[1]}})";
        QCOMPARE(Keychain::shared().add(SessionTokenStore::current().baseQuery(), original,
                                        KeychainAccessibility::afterFirstUnlock),
                 KeychainStatus::success);

        QCOMPARE(SessionKeychain::lockedRotate(from, QStringLiteral("new"), expiresAt), rotated);
        // Starts from the original and changes just the two members a rotation may touch.
        // Comparing parsed values keeps member order and number formatting out of the result.
        Json::Value expected = *Json::parse(original);
        if (rotated) {
            expected["token"] = "new";
            expected["expiresAt"] = expiresAt;
        }
        QCOMPARE(storedJson(), expected);
    }

    void lockedRotateWithoutItemOrKeychain()
    {
        FakeKeychainScope scope;
        // With nothing stored, a rotation reports false and must not create an item, or a
        // signed-out user would get a session back.
        QVERIFY(!SessionKeychain::lockedRotate(QStringLiteral("old"), QStringLiteral("new"), 2000));
        QCOMPARE(scope.keychain.itemCount(), 0);

        SessionKeychain::lockedSave({QStringLiteral("old"), 1000}, SessionTokenStore::current());
        // An unreadable keychain is different from an empty one: it throws instead of returning
        // false, so callers can tell "nothing to rotate" from "could not look".
        scope.keychain.failWith(KeychainStatus::interactionNotAllowed);
        QVERIFY_THROWS_EXCEPTION(SessionTokenError,
                                 SessionKeychain::lockedRotate(QStringLiteral("old"), QStringLiteral("new"), 2000));
    }

    // Rotations on one thread and a sign-out on another: once the item is deleted, no rotation
    // that was already on its way brings it back.
    void rotationNeverResurrectsADeletedSession()
    {
        VELOR_REQUIRE_TEST_KEYRING();
        TestKeyringScope scope;
        const SessionTokenStore store = SessionTokenStore::current();
        // The interleaving of the two threads differs from run to run, so repeated rounds raise
        // the chance of hitting the delete at different points of the chain.
        for (int round = 0; round < 20; ++round) {
            SessionKeychain::lockedSave({QStringLiteral("t0"), 1000}, store);
            std::atomic<bool> deleted{false};
            std::atomic<bool> rotatedAfterDelete{false};
            // Builds a chain in which each step is valid only after the previous one: t0 to t1
            // with expiry 1001, t1 to t2 with 1002, up to t7 to t8 with 1008. Once the delete
            // breaks the chain, every later step must return false.
            std::thread rotator([&] {
                for (int i = 0; i < 8; ++i) {
                    const QString from = QStringLiteral("t%1").arg(i);
                    const QString to = QStringLiteral("t%1").arg(i + 1);
                    // Rotation and the look at the flag have to share one lock entry. Otherwise
                    // the delete could slip in between, and a rotation that rightly came first
                    // would be counted as one after it.
                    SessionKeychain::withLock([&] {
                        // Rotations that follow the delete must find nothing to rotate.
                        const bool didRotate = SessionKeychain::lockedRotate(from, to, 1001 + i);
                        if (deleted && didRotate)
                            rotatedAfterDelete = true;
                    });
                }
            });
            std::thread signOut([&] {
                // Gives the rotator a chance to get some steps in first; the checks hold for
                // either order.
                std::this_thread::yield();
                SessionKeychain::withLock([&] {
                    SessionKeychain::lockedDelete(store);
                    // Set while still holding the lock, so any rotation that enters afterwards
                    // sees it.
                    deleted = true;
                });
            });
            rotator.join();
            signOut.join();
            QVERIFY(!rotatedAfterDelete);
            // Whichever thread went first, the delete has run by now and no rotation may have
            // written after it.
            QCOMPARE(SessionKeychain::lockedRead(store), std::nullopt);
        }
    }

    // What a response does to the stored session. The stored record (fake clock at 1767226600):
    // token "tok-1", expiry 1767300000, an e-mail and a key this version does not know.
    void handleResponse_data()
    {
        // The request's header value as sent; an empty one means that the header is left out
        // altogether.
        QTest::addColumn<QString>("authorization");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("rotatedToken");
        QTest::addColumn<QByteArray>("rotatedExpiry");
        QTest::addColumn<QString>("outcome"); // deleted / rotated / unchanged
        const QByteArray later = "1767400000.5";
        QTest::newRow("401 for the stored token") << "Bearer tok-1" << 401 << QByteArray() << QByteArray() << "deleted";
        // A 401 counts only against the token the request carried. An answer to a request made
        // with an older token must not sign out the newer session.
        QTest::newRow("401 for another token") << "Bearer tok-0" << 401 << QByteArray() << QByteArray() << "unchanged";
        QTest::newRow("401 without authorization") << "" << 401 << QByteArray() << QByteArray() << "unchanged";
        QTest::newRow("401 with an empty bearer") << "Bearer " << 401 << QByteArray() << QByteArray() << "unchanged";
        QTest::newRow("403 is no sign-out") << "Bearer tok-1" << 403 << QByteArray() << QByteArray() << "unchanged";
        QTest::newRow("200 rotates") << "Bearer tok-1" << 200 << QByteArray("tok-2") << later << "rotated";
        QTest::newRow("204 rotates") << "Bearer tok-1" << 204 << QByteArray("tok-2") << later << "rotated";
        // Blanks around the number are tolerated, and a whole number works as well as a fraction.
        QTest::newRow("integer expiry") << "Bearer tok-1" << 200 << QByteArray("tok-2") << QByteArray(" 1767400000 ") << "rotated";
        // One second below the stored 1767300000 but still ahead of the clock, so the comparison
        // with the stored expiry is what refuses it.
        QTest::newRow("earlier expiry") << "Bearer tok-1" << 200 << QByteArray("tok-2") << QByteArray("1767299999") << "unchanged";
        QTest::newRow("expired already") << "Bearer tok-1" << 200 << QByteArray("tok-2") << QByteArray("1767226000") << "unchanged";
        QTest::newRow("token with white space") << "Bearer tok-1" << 200 << QByteArray("tok 2") << later << "unchanged";
        QTest::newRow("16385 characters") << "Bearer tok-1" << 200 << QByteArray(16385, 'a') << later << "unchanged";
        QTest::newRow("expiry not a number") << "Bearer tok-1" << 200 << QByteArray("tok-2") << QByteArray("soon") << "unchanged";
        // Token and expiry belong together; one header without the other changes nothing.
        QTest::newRow("token header only") << "Bearer tok-1" << 200 << QByteArray("tok-2") << QByteArray() << "unchanged";
        QTest::newRow("rotation for another token") << "Bearer tok-0" << 200 << QByteArray("tok-2") << later << "unchanged";
        // The headers are the same as in "200 rotates", so the status alone makes the difference.
        QTest::newRow("rotation headers on a 500") << "Bearer tok-1" << 500 << QByteArray("tok-2") << later << "unchanged";
    }

    void handleResponse()
    {
        QFETCH(QString, authorization);
        QFETCH(int, status);
        QFETCH(QByteArray, rotatedToken);
        QFETCH(QByteArray, rotatedExpiry);
        QFETCH(QString, outcome);
        VELOR_REQUIRE_TEST_KEYRING();
        TestKeyringScope scope;
        FakeTimeScope time;
        const QByteArray original = R"({"email":"a@b.c","expiresAt":1767300000,"future":{"v":2},"token":"tok-1"})";
        QCOMPARE(Keychain::shared().add(SessionTokenStore::current().baseQuery(), original,
                                        KeychainAccessibility::afterFirstUnlock),
                 KeychainStatus::success);

        QNetworkRequest request(QUrl(QStringLiteral("https://api.velor.example/me/quota")));
        if (!authorization.isEmpty())
            request.setRawHeader("Authorization", authorization.toUtf8());
        QList<HTTPResponse::Header> headers;
        // Spelled in lower case on purpose while the expiry header is in mixed case: HTTP header
        // names are case-insensitive, and the lookup has to honour that.
        if (!rotatedToken.isEmpty())
            headers.append({"x-velor-session-token", rotatedToken});
        if (!rotatedExpiry.isEmpty())
            headers.append({"X-Velor-Session-Expires-At", rotatedExpiry});

        // Observers run after the lock is released and see the new state.
        QStringList seen;
        // Declared after `seen`, which the observer captures by reference, and therefore destroyed
        // before it.
        NotificationObservation observation(
            NotificationCenter::defaultCenter(),
            NotificationCenter::defaultCenter().addObserver(SessionKeychain::credentialsChangedNotification, nullptr,
                                                            [&](const Notification &) {
                                                                // A failing check here leaves only the observer,
                                                                // before it appends to `seen`.
                                                                QVERIFY(!SessionKeychain::isLockHeldByCurrentThread());
                                                                const auto stored = SessionKeychain::lockedRead(SessionTokenStore::current());
                                                                seen.append(stored ? stored->token : QStringLiteral("none"));
                                                            }));
        SessionKeychain::handleResponse(HTTPResponse(request.url(), status, headers), &request);
        // Lets anything queued on the event loop run before `seen` is compared. In the unchanged
        // rows this also gives an unwanted late notification the chance to show up.
        TestHelpers::processEvents();

        const Keychain::ReadResult stored = Keychain::shared().copyData(SessionTokenStore::current().baseQuery());
        if (outcome == QStringLiteral("deleted")) {
            QCOMPARE(stored.status, KeychainStatus::itemNotFound);
            // Comparing the whole list checks the count too: exactly one notification, sent when
            // the record was already gone.
            QCOMPARE(seen, QStringList{"none"});
        } else if (outcome == QStringLiteral("rotated")) {
            Json::Value expected = *Json::parse(original);
            expected["token"] = rotatedToken.toStdString();
            // Trimmed because the "integer expiry" row carries blanks around its number.
            expected["expiresAt"] = rotatedExpiry.trimmed().toDouble();
            QCOMPARE(*Json::parse(stored.data), expected);
            QCOMPARE(seen, QStringList{QString::fromUtf8(rotatedToken)});
        } else {
            // Compared byte for byte, which is stricter than equal JSON: a record that was parsed
            // and written back in another layout would fail.
            QCOMPARE(stored.data, original);
            QCOMPARE(seen, QStringList());
        }
    }

    // Nothing to act on: no response, no request, or no stored session.
    void handleResponseWithoutAnythingToDo()
    {
        FakeKeychainScope scope;
        TestHelpers::NotificationRecorder recorder(SessionKeychain::credentialsChangedNotification);
        QNetworkRequest request(QUrl(QStringLiteral("https://api.velor.example/x")));
        request.setRawHeader("Authorization", "Bearer tok-1");
        SessionKeychain::handleResponse(std::nullopt, &request);
        SessionKeychain::handleResponse(HTTPResponse(request.url(), 401), nullptr);
        SessionKeychain::handleResponse(HTTPResponse(request.url(), 401), &request);
        // A complete rotation with an expiry of 4000000000 s, far ahead of the real clock used in
        // this test, so the empty keychain is the only thing that stops it.
        SessionKeychain::handleResponse(
            HTTPResponse(request.url(), 200, {{"X-Velor-Session-Token", "t2"}, {"X-Velor-Session-Expires-At", "4e9"}}), &request);
        // A keychain that fails is logged, never thrown.
        scope.keychain.failWith(KeychainStatus::notAvailable);
        SessionKeychain::handleResponse(HTTPResponse(request.url(), 401), &request);
        TestHelpers::processEvents();
        QCOMPARE(recorder.count(), 0);
        // Zero writes over all five calls, so no path tried to store something and then undid it.
        QCOMPARE(scope.keychain.writeCount(), 0);
    }

    void accountKey_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("key");
        // The subject alone forms the key. The "exp" of 1 is long past and does not matter, so an
        // expired token still maps to its account.
        QTest::newRow("velor issuer") << jwt(R"({"iss":"velor","sub":"u-42","exp":1})") << "velor-user:u-42";
        // Both issuers lead to the same key, so a user keeps one account key whichever of them
        // issued the token.
        QTest::newRow("old issuer") << jwt(R"({"iss":"kelbo","sub":"u-42"})") << "velor-user:u-42";
        const QString otherIssuer = jwt(R"({"iss":"elsewhere","sub":"u-42"})");
        QTest::newRow("other issuer") << otherIssuer << digestKey(otherIssuer);
        const QString emptySubject = jwt(R"({"iss":"velor","sub":""})");
        QTest::newRow("empty subject") << emptySubject << digestKey(emptySubject);
        // A numeric subject is not turned into text: 42 gives the digest key, not "velor-user:42".
        const QString numericSubject = jwt(R"({"iss":"velor","sub":42})");
        QTest::newRow("subject not text") << numericSubject << digestKey(numericSubject);
        // '*' and '!' lie outside the base64 alphabets, so the payload part must be refused and
        // the digest used.
        const QString badBase64 = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.e30*!.c2ln");
        QTest::newRow("bad base64") << badBase64 << digestKey(badBase64);
        const QString notJson = QStringLiteral("a.") + QString::fromLatin1(QByteArray("plain").toBase64()) + QStringLiteral(".c");
        QTest::newRow("payload not JSON") << notJson << digestKey(notJson);
        QTest::newRow("opaque token") << "s3cr3t-opaque-session" << digestKey(QStringLiteral("s3cr3t-opaque-session"));
        // The second part is a valid payload with a known issuer, yet a fourth part means that the
        // text is no three-part token. The digest covers the whole text, ".x" included.
        QTest::newRow("four parts") << jwt(R"({"iss":"velor","sub":"u"})") + QStringLiteral(".x")
                                    << digestKey(jwt(R"({"iss":"velor","sub":"u"})") + QStringLiteral(".x"));
    }

    void accountKey()
    {
        QFETCH(QString, token);
        QFETCH(QString, key);
        QCOMPARE(SessionKeychain::accountKey(token), key);
        if (key.startsWith(QStringLiteral("velor-token:"))) {
            // 12 characters of prefix plus 64 hex digits, as SHA-256 yields 32 bytes at two digits
            // each.
            QCOMPARE(key.size(), 12 + 64);
            // The key must never reveal the token it stands for.
            QVERIFY(!key.contains(token));
        }
    }

    void readGenericPassword()
    {
        FakeKeychainScope scope;
        // A missing item is an ordinary empty result; exceptions are kept for keychain failures,
        // as the last part of this test shows.
        QCOMPARE(SessionKeychain::read(QStringLiteral("svc"), QStringLiteral("acct"), KeychainAccessibility::afterFirstUnlock),
                 std::nullopt);
        QVERIFY(scope.keychain.add({QStringLiteral("svc"), QStringLiteral("acct")}, "profile",
                                   KeychainAccessibility::afterFirstUnlock)
                == KeychainStatus::success);
        QCOMPARE(SessionKeychain::read(QStringLiteral("svc"), QStringLiteral("acct"), KeychainAccessibility::afterFirstUnlock),
                 std::optional<QByteArray>("profile"));
        scope.keychain.failWith(KeychainStatus::notAvailable);
        // Caught by hand because the failure's kind and status are checked, not just its type.
        try {
            (void)SessionKeychain::read(QStringLiteral("svc"), QStringLiteral("acct"), KeychainAccessibility::afterFirstUnlock);
            QFAIL("a failed read must throw");
        } catch (const SessionKeychain::Failure &failure) {
            QCOMPARE(failure.kind(), SessionKeychain::Failure::Kind::keychain);
            QCOMPARE(failure.status(), KeychainStatus::notAvailable);
        }
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file; it
// supplies the meta-object code through which Qt Test finds the slots.
VELOR_TEST(SessionKeychainTest)
#include "SessionKeychainTest.moc"
