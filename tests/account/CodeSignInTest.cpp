/*
 * Runs the manager's operations for requesting, verifying and binding by code against the
 * fixture's scripted e-mail and phone channels. A test sets the channel's latency, failure or
 * answer first, then calls the manager and drives the returned task to its end with runTask(). The
 * manager shares the provider objects with the fixture, so scripts set after its construction
 * still reach it. Results are read in three places: the calls the channel recorded, the manager's
 * own flags and message, and the stored session with the log. Failures come back as false or
 * nullopt with a message, not as exceptions.
 */
#include "account/AuthFixture.h"

#include "backend/BackendError.h"
#include "core/VelorError.h"

#include "fakes/FakeKeychain.h"
#include "support/TestHelpers.h"
#include "support/TestKeyring.h"
#include "support/TestRegistry.h"

#include <QtTest>

using TestHelpers::runTask;

namespace {

// A failure of the backend as the code channels throw it.
class ScriptedError final : public VelorError {
public:
    explicit ScriptedError(QString text) : m_text(std::move(text)) {}
    [[nodiscard]] QString sourceText() const override { return m_text; }

private:
    QString m_text;
};

std::exception_ptr scriptedFailure(const QString &text)
{
    return std::make_exception_ptr(ScriptedError(text));
}

} // namespace

// The manager's e-mail and phone code flows over scripted channels: what they publish, store
// and return, and which codes they send.
class CodeSignInTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A code request is in flight with isSigningIn set and ends with it cleared; a failure shows
    // the error's text.
    void requestCode_data()
    {
        QTest::addColumn<bool>("phone");
        QTest::addColumn<bool>("fails");
        QTest::newRow("e-mail sent") << false << false;
        QTest::newRow("e-mail refused") << false << true;
        QTest::newRow("phone sent") << true << false;
        QTest::newRow("phone refused") << true << true;
    }

    void requestCode()
    {
        QFETCH(bool, phone);
        QFETCH(bool, fails);
        FakeKeychainScope keychain;
        AuthFixture f;
        const QString address = phone ? QStringLiteral("13800000000") : QStringLiteral("a@b.c");
        // An old message is put in place so that the check made while the request is in flight can
        // show that a new request removes it at its start, not at its end.
        f.manager->setLastErrorMessage(QStringLiteral("earlier failure"));
        // The latency runs on the fake clock and keeps the request in flight. Without it the
        // request could be over before isSigningIn can be seen set.
        f.emailProvider->latency = f.phoneProvider->latency = std::chrono::milliseconds(100);
        if (fails)
            f.emailProvider->failure = f.phoneProvider->failure = scriptedFailure(QStringLiteral("验证码发送失败，请稍后重试"));

        // A QCoro::Task runs at once up to its first suspension, so the flags checked next are
        // already set when the call returns.
        QCoro::Task<bool> task = phone ? f.manager->requestPhoneCode(address) : f.manager->requestEmailCode(address);
        QVERIFY(f.manager->isSigningIn());
        QCOMPARE(f.manager->lastErrorMessage(), std::nullopt);
        f.time.advance(std::chrono::milliseconds(100));

        QCOMPARE(runTask(std::move(task)), !fails);
        QVERIFY(!f.manager->isSigningIn());
        QCOMPARE(f.manager->lastErrorMessage(),
                 fails ? std::optional(QStringLiteral("验证码发送失败，请稍后重试")) : std::nullopt);
        QCOMPARE(f.manager->sendRetryAfter(), 0);
        const auto &calls = phone ? f.phoneProvider->calls : f.emailProvider->calls;
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].operation, QStringLiteral("requestCode"));
        QCOMPARE(calls[0].address, address);
        QVERIFY(!f.manager->isSignedIn());
    }

    // A rate-limited code request leaves the wait for the views' countdown; the next request
    // starts without one. Only code requests set it.
    void rateLimitedRequestSetsTheWait()
    {
        FakeKeychainScope keychain;
        AuthFixture f;
        f.emailProvider->failure = std::make_exception_ptr(BackendError::rateLimited(45));
        QVERIFY(!runTask(f.manager->requestEmailCode(QStringLiteral("a@b.c"))));
        QCOMPARE(f.manager->sendRetryAfter(), 45);
        QCOMPARE(f.manager->lastErrorMessage(), std::optional(QStringLiteral("操作太频繁，请 45 秒后再试")));

        // The latency holds the phone request open, so the 0 below is read while it still runs:
        // the 45 seconds of the e-mail request are dropped at the start of the next one, even when
        // that goes over the other channel.
        f.phoneProvider->latency = std::chrono::milliseconds(10);
        QCoro::Task<bool> next = f.manager->requestPhoneCode(QStringLiteral("13800000000"));
        QCOMPARE(f.manager->sendRetryAfter(), 0);
        f.time.advance(std::chrono::milliseconds(10));
        QVERIFY(runTask(std::move(next)));

        // For a rate-limited verification the 30 seconds appear in the text alone and
        // sendRetryAfter stays 0, so the countdown for sending a code is not started by entering
        // one.
        f.emailProvider->failure = std::make_exception_ptr(BackendError::rateLimited(30));
        QVERIFY(!runTask(f.manager->verifyEmailCode(QStringLiteral("a@b.c"), QStringLiteral("123456"))));
        QCOMPARE(f.manager->sendRetryAfter(), 0);
        QCOMPARE(f.manager->lastErrorMessage(), std::optional(QStringLiteral("操作太频繁，请 30 秒后再试")));
    }

    // An e-mail answer without an e-mail: the address the user typed and proved is stored with
    // the session, so it is still there after a restart.
    void emailSignInWithoutEmailInAnswer()
    {
        VELOR_REQUIRE_TEST_KEYRING();
        TestKeyringScope keyring;
        AuthFixture f;
        f.emailProvider->verifyAnswer = {QStringLiteral("tok-e"), f.nowSeconds() + 3600, std::nullopt, std::nullopt};

        QVERIFY(runTask(f.manager->verifyEmailCode(QStringLiteral("typed@b.c"), QStringLiteral("123456"))));

        QCOMPARE(f.manager->state(), AuthState::loggedIn(QStringLiteral("tok-e")));
        QCOMPARE(f.manager->email(), std::optional(QStringLiteral("typed@b.c")));
        QCOMPARE(f.manager->loginMethod(), std::optional(LoginMethod::email));
        const StoredToken expected{QStringLiteral("tok-e"), f.nowSeconds() + 3600, QStringLiteral("typed@b.c"),
                                      std::nullopt, true, LoginMethod::email};
        QCOMPARE(AuthFixture::stored(), std::optional(expected));
        // Only the two ends of the log are fixed: history bookkeeping first, state last. The order
        // of the account values in between is left open here.
        QCOMPARE(f.log.mid(0, 2), (QStringList{"history.resetSyncLedger", "history.incrementSyncGeneration"}));
        QCOMPARE(f.log.last(), QStringLiteral("publish.state"));

        // The new manager starts without account values, so the e-mail checked below must have
        // come out of the stored session.
        f.createManager(); // the next launch
        f.manager->restoreSession();
        QCOMPARE(f.manager->email(), std::optional(QStringLiteral("typed@b.c")));
    }

    // The answer's own values win over what the user typed.
    void signInTakesTheAnswersValues_data()
    {
        QTest::addColumn<bool>("phone");
        QTest::addColumn<SessionTokenResponse>("answer");
        QTest::addColumn<StoredToken>("stored");
        const double expiry = 1'900'000'000;
        // Signing in by e-mail keeps the answer's e-mail and drops its phone number, so the stored
        // phone is nullopt although the answer names 13700000000.
        QTest::newRow("e-mail") << false
                                << SessionTokenResponse{"tok", expiry, QStringLiteral("server@b.c"), QStringLiteral("13700000000")}
                                << StoredToken{"tok", expiry, QStringLiteral("server@b.c"), std::nullopt, true,
                                                  LoginMethod::email};
        QTest::newRow("phone with the answer's number")
            << true << SessionTokenResponse{"tok", expiry, QStringLiteral("server@b.c"), QStringLiteral("13700000000")}
            << StoredToken{"tok", expiry, std::nullopt, QStringLiteral("13700000000"), true, LoginMethod::phone};
        // With no number in the answer the typed one, 13800000000, is stored. In the row above,
        // 13700000000 from the answer replaces it.
        QTest::newRow("phone without a number in the answer")
            << true << SessionTokenResponse{"tok", expiry, std::nullopt, std::nullopt}
            << StoredToken{"tok", expiry, std::nullopt, QStringLiteral("13800000000"), true, LoginMethod::phone};
    }

    void signInTakesTheAnswersValues()
    {
        QFETCH(bool, phone);
        QFETCH(SessionTokenResponse, answer);
        QFETCH(StoredToken, stored);
        FakeKeychainScope keychain;
        AuthFixture f;
        f.emailProvider->verifyAnswer = f.phoneProvider->verifyAnswer = answer;
        const bool signedIn = phone ? runTask(f.manager->verifyPhoneCode(QStringLiteral("13800000000"), QStringLiteral("654321")))
                                    : runTask(f.manager->verifyEmailCode(QStringLiteral("typed@b.c"), QStringLiteral("654321")));
        QVERIFY(signedIn);
        QCOMPARE(AuthFixture::stored(), std::optional(stored));
        QCOMPARE(f.manager->email(), stored.email);
        QCOMPARE(f.manager->phone(), stored.phone);
        QVERIFY(!f.manager->isSigningIn());
        QCOMPARE(f.manager->lastErrorMessage(), std::nullopt);
    }

    // A refused code or a session that cannot be saved: no sign-in, the text shown, nothing
    // stored or published, the history bookkeeping untouched.
    void verifyFails_data()
    {
        // In the first row the message is the text the test scripts into the channel. In the
        // second it is the text shown for the failed save, which comes after the channel has
        // accepted the code.
        QTest::addColumn<bool>("keychainFails");
        QTest::addColumn<QString>("message");
        QTest::newRow("code refused") << false << QStringLiteral("验证码错误，请重新输入");
        QTest::newRow("keychain refuses the session") << true << QStringLiteral("无法读取登录状态");
    }

    void verifyFails()
    {
        QFETCH(bool, keychainFails);
        QFETCH(QString, message);
        FakeKeychainScope keychain;
        AuthFixture f;
        if (keychainFails)
            keychain.keychain.failWith(KeychainStatus::notAvailable);
        else
            f.emailProvider->failure = scriptedFailure(message);

        QVERIFY(!runTask(f.manager->verifyEmailCode(QStringLiteral("a@b.c"), QStringLiteral("123456"))));
        QCOMPARE(f.manager->lastErrorMessage(), std::optional(message));
        QVERIFY(!f.manager->isSigningIn());
        QVERIFY(!f.manager->isSignedIn());
        // One entry is expected because the start of the operation had no earlier message to
        // remove. No history entry means that the save is tried before the bookkeeping.
        QCOMPARE(f.log, QStringList{QStringLiteral("publish.lastErrorMessage")});
        QCOMPARE(keychain.keychain.itemCount(), 0);
    }

    // Codes are sent in ASCII digits whatever numerals the user typed them in; a numeral that
    // stands for no single digit, and anything else, is refused before anything is sent.
    void codeDigits_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent"); // empty: refused
        // The leading zero must survive, so the code has to be handled as text; as a number it
        // would become 12345.
        QTest::newRow("ASCII") << QStringLiteral("012345") << QStringLiteral("012345");
        QTest::newRow("full-width") << QStringLiteral("１２３４５６") << QStringLiteral("123456");
        QTest::newRow("Arabic-Indic") << QStringLiteral("١٢٣٤٥٦") << QStringLiteral("123456");
        QTest::newRow("Devanagari") << QStringLiteral("१२३४५६") << QStringLiteral("123456");
        // Each of these digits takes two UTF-16 units, so the six digits make a QString of length
        // 12. Counting or converting QChar by QChar would not find six digits.
        QTest::newRow("mathematical bold, outside the BMP") << QStringLiteral("𝟏𝟐𝟑𝟒𝟓𝟔") << QStringLiteral("123456");
        QTest::newRow("CJK numerals") << QStringLiteral("一二三四五〇") << QStringLiteral("123450");
        QTest::newRow("a superscript") << QStringLiteral("¹23456") << QStringLiteral("123456");
        QTest::newRow("circled") << QStringLiteral("①②③④⑤⑥") << QStringLiteral("123456");
        // Each keycap is an ASCII digit followed by U+FE0F and U+20E3: three units for one digit,
        // 18 for the whole code. The two marks have to be dropped without counting as characters
        // of the code.
        QTest::newRow("keycaps") << QStringLiteral("1\uFE0F\u20E32\uFE0F\u20E33\uFE0F\u20E34\uFE0F\u20E35\uFE0F\u20E36\uFE0F\u20E3")
                                 << QStringLiteral("123456");
        QTest::newRow("a fraction") << QStringLiteral("½23456") << QString();
        // Written out as 10, this would give 103456, which has six digits. The refusal must
        // therefore come from the numeral itself and not from the length of the result.
        QTest::newRow("circled ten") << QStringLiteral("⑩3456") << QString();
        QTest::newRow("Roman numeral twelve") << QStringLiteral("Ⅻ3456") << QString();
        QTest::newRow("a letter") << QStringLiteral("12345a") << QString();
        QTest::newRow("a space") << QStringLiteral("123 456") << QString();
    }

    void codeDigits()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        FakeKeychainScope keychain;
        AuthFixture f;
        // Signed in for the bindings.
        f.manager->adoptSession({QStringLiteral("t"), 1'900'000'000, QStringLiteral("a@b.c"), std::nullopt, true,
                                 LoginMethod::email});
        const bool refused = sent.isEmpty();

        // The bindings run before the verifications, since a successful verification replaces the
        // adopted session. The same typed code goes through all four operations, so they must
        // agree on which digits they accept.
        QCOMPARE(runTask(f.manager->bindEmail(QStringLiteral("b@b.c"), typed, false)).has_value(), !refused);
        QCOMPARE(runTask(f.manager->bindPhone(QStringLiteral("13800000000"), typed, false)).has_value(), !refused);
        QCOMPARE(runTask(f.manager->verifyPhoneCode(QStringLiteral("13800000000"), typed)), !refused);
        QCOMPARE(runTask(f.manager->verifyEmailCode(QStringLiteral("a@b.c"), typed)), !refused);

        QStringList sentCodes;
        for (const auto &call : f.emailProvider->calls + f.phoneProvider->calls)
            sentCodes << call.code;
        // Two bindings and two verifications make four sent codes, all in ASCII form. On refusal
        // the list is empty: the check stands before the call to the channel.
        QCOMPARE(sentCodes, refused ? QStringList() : QStringList(4, sent));
        QCOMPARE(f.manager->lastErrorMessage(),
                 refused ? std::optional(QStringLiteral("请输入 6 位数字验证码")) : std::nullopt);
        QVERIFY(!f.manager->isSigningIn());
    }

    // A binding returns the backend's outcome unchanged and leaves the session and the published
    // account as they were; the merge is confirmed by the same call with confirmMerge set.
    void bind_data()
    {
        QTest::addColumn<bool>("phone");
        QTest::addColumn<bool>("confirmMerge");
        QTest::addColumn<BindOutcome>("outcome");
        const BindOutcome merge = BindOutcome::mergeRequired(MergePreview{3, 12, 2});
        QTest::newRow("e-mail bound") << false << false << BindOutcome::bound();
        QTest::newRow("e-mail merge required") << false << false << merge;
        QTest::newRow("e-mail merge confirmed") << false << true << BindOutcome::bound();
        QTest::newRow("phone merge required") << true << false << merge;
        QTest::newRow("phone merge confirmed") << true << true << BindOutcome::bound();
    }

    void bind()
    {
        QFETCH(bool, phone);
        QFETCH(bool, confirmMerge);
        QFETCH(BindOutcome, outcome);
        FakeKeychainScope keychain;
        AuthFixture f;
        const StoredToken session{QStringLiteral("t"), 1'900'000'000, QStringLiteral("a@b.c"), std::nullopt, true,
                                     LoginMethod::email};
        f.manager->adoptSession(session);
        f.log.clear();
        f.emailProvider->bindOutcome = f.phoneProvider->bindOutcome = outcome;
        const QString address = phone ? QStringLiteral("13800000000") : QStringLiteral("b@b.c");

        // The optional separates failure from outcome: a required merge is a value the caller can
        // act on, and nullopt is left for a binding that failed, as in bindFails().
        const std::optional<BindOutcome> result =
            runTask(phone ? f.manager->bindPhone(address, QStringLiteral("111111"), confirmMerge)
                          : f.manager->bindEmail(address, QStringLiteral("111111"), confirmMerge));

        QCOMPARE(result, std::optional(outcome));
        const auto &calls = phone ? f.phoneProvider->calls : f.emailProvider->calls;
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].operation, QStringLiteral("bind"));
        QCOMPARE(calls[0].address, address);
        QCOMPARE(calls[0].confirmMerge, confirmMerge);
        QCOMPARE(AuthFixture::stored(), std::optional(session));
        QCOMPARE(f.manager->email(), session.email);
        QCOMPARE(f.manager->phone(), std::nullopt);
        QCOMPARE(f.log, QStringList());
    }

    // The channel's exception ends inside the manager, which turns it into nullopt plus the
    // error's text; nothing is thrown to the caller.
    void bindFails()
    {
        FakeKeychainScope keychain;
        AuthFixture f;
        f.phoneProvider->failure = scriptedFailure(QStringLiteral("绑定冲突，请稍后重试"));
        QCOMPARE(runTask(f.manager->bindPhone(QStringLiteral("13800000000"), QStringLiteral("111111"), false)), std::nullopt);
        QCOMPARE(f.manager->lastErrorMessage(), std::optional(QStringLiteral("绑定冲突，请稍后重试")));
        QVERIFY(!f.manager->isSigningIn());
    }

    // An operation that was cancelled shows no text.
    void cancelledShowsNothing()
    {
        FakeKeychainScope keychain;
        AuthFixture f;
        // A cancellation ends the request with false just as a failure does, but its type keeps
        // the manager from showing a message.
        f.emailProvider->failure = std::make_exception_ptr(CancelledError());
        QVERIFY(!runTask(f.manager->requestEmailCode(QStringLiteral("a@b.c"))));
        QCOMPARE(f.manager->lastErrorMessage(), std::nullopt);
        QVERIFY(!f.manager->isSigningIn());
    }
};

VELOR_TEST(CodeSignInTest)
#include "CodeSignInTest.moc"
