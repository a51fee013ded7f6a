/*
 * Drives SignInFlow the way the sign-in views do and watches its step, countdowns and offered
 * methods. Input set on the flow passes to the auth manager and on to scripted e-mail and phone
 * providers, which record each call and can answer late or fail. Requests are spawned, so a test
 * must let the fake clock run, by settle() or advance(), before it looks at the outcome. The
 * remote configuration cache and the link opener are shared by the process, so the tests reset or
 * replace what they touch there.
 */
#include "account/AuthFixture.h"
#include "account/SignInFlow.h"
#include "core/LogSecrets.h"

#include "app/L10n.h"
#include "app/LinkOpener.h"
#include "backend/BackendError.h"
#include "remoteconfig/RemoteConfig.h"

#include "fakes/FakeKeychain.h"
#include "fakes/RecordingUrlOpener.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QtTest>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Stores a fresh configuration in which only the Google switch is set; nullopt stores one that
// does not mention it. Flows that already exist are told of the change, as
// configurationUpdateAddsGoogle shows.
void cacheGoogleSignIn(std::optional<bool> enabled)
{
    RemoteConfig config;
    config.googleSignIn = enabled;
    RemoteConfig::storeCached(config);
}

// A flow over a manager with scripted code channels, on the fake clock.
struct FlowFixture {
    // The order of the members matters: they are destroyed in reverse, so the flow goes before the
    // manager it was given, and the manager before the fake keychain.
    FakeKeychainScope keychain;
    AuthFixture auth;
    SignInFlow flow;

    FlowFixture()
    {
        // The cache outlives a single test, so it is emptied both here and in the destructor. A
        // test must therefore store its own configuration after it has built the fixture, or this
        // call would wipe it.
        RemoteConfig::resetCacheForTesting();
        flow.setAuthManager(auth.manager.get());
    }
    ~FlowFixture() { RemoteConfig::resetCacheForTesting(); }

    // Lets spawned requests and their continuations finish.
    void settle() { auth.time.advance(0ms); }
};

} // namespace

// The steps of the sign-in views: input rules, the transitions, the countdowns and the methods
// offered.
class SignInFlowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emailRule_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        // The shortest address accepted: the rule wants at least five characters after trimming.
        QTest::newRow("five characters") << QStringLiteral("a@b.c") << true;
        QTest::newRow("four characters") << QStringLiteral("@b.c") << false;
        QTest::newRow("no dot") << QStringLiteral("someone@example") << false;
        // Has an @, a dot and nine characters, and is refused all the same.
        QTest::newRow("ends with @") << QStringLiteral("some.one@") << false;
        QTest::newRow("tabs and spaces around") << QStringLiteral("\t a@b.c \t") << true;
        // Six characters as typed, but the no-break and ideographic spaces are trimmed like
        // ordinary ones, which leaves the four of "@b.c".
        QTest::newRow("no-break and ideographic spaces do not count") << QStringLiteral("\u00A0@b.c\u3000") << false;
        QTest::newRow("spaces do not count") << QStringLiteral("  @b.c  ") << false;
        // A line break is not among the trimmed characters, so it counts as the fifth one here.
        QTest::newRow("line break is kept") << QStringLiteral("a@b.\n") << true;
        // 👍🏽 is one character: "👍🏽@b." has four.
        QTest::newRow("emoji counted once") << QStringLiteral("👍🏽@b.") << false;
        // Five characters as a reader counts them, but eight UTF-16 units, since the emoji with
        // its skin tone takes four. By units the row above would have seven and would wrongly
        // pass.
        QTest::newRow("emoji and one more") << QStringLiteral("👍🏽@b.c") << true;
    }
    void emailRule()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QCOMPARE(SignInFlow::isAcceptedEmail(typed), accepted);
    }

    void codeRule_data()
    {
        // Each row feeds the same text to two functions: isAcceptedCode judges it as it stands,
        // while filteredCode returns what the field would keep of it.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("fieldKeeps");
        QTest::newRow("six ASCII") << QStringLiteral("123456") << true << QStringLiteral("123456");
        QTest::newRow("six full-width") << QStringLiteral("１２３４５６") << true << QStringLiteral("１２３４５６");
        // Being numeric is enough for this step; the characters need not be ASCII, and the field
        // keeps them as typed.
        QTest::newRow("six circled") << QStringLiteral("①②③④⑤⑥") << true << QStringLiteral("①②③④⑤⑥");
        QTest::newRow("CJK numeral") << QStringLiteral("12三456") << true << QStringLiteral("12三456");
        // Numeric, so the field keeps it; the auth manager refuses it, as no single digit.
        QTest::newRow("fraction") << QStringLiteral("12½456") << true << QStringLiteral("12½456");
        // Six characters, but one is a letter, so the code is refused. The filter drops the letter
        // and leaves five.
        QTest::newRow("letter") << QStringLiteral("12x456") << false << QStringLiteral("12456");
        QTest::newRow("five digits") << QStringLiteral("12345") << false << QStringLiteral("12345");
        // The filter drops a, the space, the hyphen and b, then stops after six numeric
        // characters: 1, 2, 3, 4, 5 and the full-width 6, so 7 and 8 are lost. The unfiltered text
        // is still refused.
        QTest::newRow("mix, first six") << QStringLiteral("a1 2-3b45６78") << false << QStringLiteral("12345６");
    }
    void codeRule()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, fieldKeeps);
        QCOMPARE(SignInFlow::isAcceptedCode(typed), accepted);
        QCOMPARE(SignInFlow::filteredCode(typed), fieldKeeps);
    }

    void phoneRule_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("hint");
        QTest::addColumn<QString>("sent");
        // Spaces, hyphens and the +86 prefix are removed, which leaves the eleven digits that are
        // sent.
        QTest::newRow("+86, spaces, hyphens") << QStringLiteral("+86 138-0013 8000") << true << false
                                               << QStringLiteral("13800138000");
        QTest::newRow("other country") << QStringLiteral("+1 415 555 0100") << false << true << QString();
        // May still grow into +86, so it is not accepted yet but brings no hint either. The hint
        // would otherwise flash up while a valid number is being typed.
        QTest::newRow("beginning of +86") << QStringLiteral("+8") << false << false << QString();
    }
    void phoneRule()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(bool, hint);
        QFETCH(QString, sent);
        FlowFixture f;
        f.flow.choosePhone();
        f.flow.setPhone(typed);
        QCOMPARE(f.flow.phoneAccepted(), accepted);
        QCOMPARE(f.flow.showsNonMainlandHint(), hint);
        // Called for refused numbers too: the flow itself must hold them back, not just a disabled
        // button. An empty "sent" column stands for no call to the provider.
        f.flow.sendPhone();
        f.settle();
        QCOMPARE(f.auth.phoneProvider->calls.size(), sent.isEmpty() ? 0 : 1);
        if (!sent.isEmpty()) {
            QCOMPARE(f.auth.phoneProvider->calls.first().address, sent);
            QCOMPARE(f.flow.step(), SignInFlow::Step::phoneCode);
            // The phone step shows the number in the form that was sent, unlike the e-mail step,
            // which keeps the user's capitals.
            QCOMPARE(f.flow.phoneShown(), sent);
        }
    }

    // The e-mail goes out trimmed and lower-cased; the code step names it as typed.
    void emailSendAndVerify()
    {
        FlowFixture f;
        f.flow.chooseEmail();
        f.flow.setEmail(QStringLiteral(" \tSomeOne@Example.COM "));
        f.flow.sendEmail();
        f.settle();
        QCOMPARE(f.flow.step(), SignInFlow::Step::code);
        QCOMPARE(f.flow.resendCountdown(), 60);
        // Only the surrounding spaces and the tab are gone; lower-casing applies to the address
        // that is sent, not to the one shown.
        QCOMPARE(f.flow.emailShown(), QStringLiteral("SomeOne@Example.COM"));
        QSignalSpy signedIn(&f.flow, &SignInFlow::signedIn);
        // Setting the complete code is what makes it a secret for the log: the check below stands
        // before verifyEmail(), so masking must not wait for the request.
        f.flow.setCode(QStringLiteral("１２３４５６"));
        // The complete code, as typed and as sent, is kept out of every log line.
        QCOMPARE(LogSecrets::masked(QStringLiteral("１２３４５６ 123456")), QStringLiteral("<secret> <secret>"));
        f.flow.verifyEmail();
        f.settle();
        const QList<FakeCodeSignInCall> calls = f.auth.emailProvider->calls;
        // One call for sending and one for verifying. The second carries the code in ASCII digits,
        // although it was set in full-width ones.
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0].address, QStringLiteral("someone@example.com"));
        QCOMPARE(calls[1].address, QStringLiteral("someone@example.com"));
        QCOMPARE(calls[1].code, QStringLiteral("123456"));
        QVERIFY(f.auth.manager->isSignedIn());
        QCOMPARE(signedIn.size(), 1);
    }

    // The back steps: the error goes first; codes are emptied, addresses kept, countdowns untouched.
    void backSteps_data()
    {
        QTest::addColumn<bool>("phone");
        QTest::newRow("e-mail") << false;
        QTest::newRow("phone") << true;
    }
    void backSteps()
    {
        QFETCH(bool, phone);
        FlowFixture f;
        const QString address = phone ? QStringLiteral("13800138000") : QStringLiteral("a@b.cd");
        // Both channels run through the same sequence; the flag picks the matching setter, getter
        // and step each time.
        phone ? f.flow.choosePhone() : f.flow.chooseEmail();
        phone ? f.flow.setPhone(address) : f.flow.setEmail(address);
        phone ? f.flow.sendPhone() : f.flow.sendEmail();
        f.settle();
        QCOMPARE(f.flow.step(), phone ? SignInFlow::Step::phoneCode : SignInFlow::Step::code);
        phone ? f.flow.setPhoneCode(QStringLiteral("12")) : f.flow.setCode(QStringLiteral("12"));
        // Lets the countdown run from 60 to 55, so the check after the back step can tell a
        // running count from one that was stopped or started anew.
        f.auth.time.advance(5s);
        f.auth.manager->setLastErrorMessage(QStringLiteral("failed"));

        // A single back clears the message and leaves the code step together; no second press is
        // needed to get past the error.
        f.flow.back();
        QCOMPARE(f.flow.step(), phone ? SignInFlow::Step::phone : SignInFlow::Step::email);
        QCOMPARE(f.auth.manager->lastErrorMessage(), std::nullopt);
        QCOMPARE(phone ? f.flow.phoneCode() : f.flow.code(), QString());
        QCOMPARE(phone ? f.flow.phone() : f.flow.email(), address);
        QCOMPARE(f.flow.resendCountdown(), 55);

        f.auth.manager->setLastErrorMessage(QStringLiteral("failed"));
        f.flow.back();
        QCOMPARE(f.flow.step(), SignInFlow::Step::chooser);
        QCOMPARE(f.auth.manager->lastErrorMessage(), std::nullopt);
        QCOMPARE(phone ? f.flow.phone() : f.flow.email(), address);
        // The chooser is the first step, so going back from it stays there.
        f.flow.back();
        QCOMPARE(f.flow.step(), SignInFlow::Step::chooser);
    }

    // A send that succeeds after the user stepped back still moves to the code step.
    void lateSendMovesToCodeStep()
    {
        FlowFixture f;
        // The answer comes between two ticks, so the new count is seen whole.
        f.auth.emailProvider->latency = 2500ms;
        f.flow.chooseEmail();
        f.flow.setEmail(QStringLiteral("a@b.cd"));
        f.flow.sendEmail();
        // The request is still under way here, since the provider takes 2.5 seconds. Stepping back
        // does not cancel it.
        f.flow.back();
        QCOMPARE(f.flow.step(), SignInFlow::Step::chooser);
        // The count starts when the answer arrives, not when the request is made, so it still
        // stands at the full 60.
        f.auth.time.advance(2500ms);
        QCOMPARE(f.flow.step(), SignInFlow::Step::code);
        QCOMPARE(f.flow.resendCountdown(), 60);
    }

    // The resend countdown ticks once a second down to 0 in every step; a server wait runs on the
    // send countdown while Return still sends. Nothing ticks while no wait runs.
    void countdowns()
    {
        FlowFixture f;
        // Taken before any wait begins, because the scheduler may already hold entries that have
        // nothing to do with the countdowns. The later comparison shows that the tick is removed
        // once the count reaches 0.
        const int idle = f.auth.time.scheduler.pendingCount();
        f.flow.chooseEmail();
        f.flow.setEmail(QStringLiteral("a@b.cd"));
        f.flow.sendEmail();
        f.settle();
        QCOMPARE(f.flow.resendCountdown(), 60);
        f.auth.time.advance(1s);
        QCOMPARE(f.flow.resendCountdown(), 59);
        // The rest of the count runs outside the code step: 59 less 58 seconds gives 1, one more
        // second gives 0, and three more do not take it below that.
        f.flow.back();
        f.auth.time.advance(58s);
        QCOMPARE(f.flow.resendCountdown(), 1);
        f.auth.time.advance(1s);
        QCOMPARE(f.flow.resendCountdown(), 0);
        f.auth.time.advance(3s);
        QCOMPARE(f.flow.resendCountdown(), 0);
        QCOMPARE(f.auth.time.scheduler.pendingCount(), idle);

        // The scripted failure serves one call; the sendEmail() further down succeeds without it
        // being cleared. The 30 in the error becomes the start value of the send countdown.
        f.auth.emailProvider->failure = std::make_exception_ptr(BackendError::rateLimited(30));
        f.flow.sendEmail();
        f.settle();
        QCOMPARE(f.flow.step(), SignInFlow::Step::email);
        QCOMPARE(f.flow.sendCountdown(), 30);
        f.auth.time.advance(10s);
        QCOMPARE(f.flow.sendCountdown(), 20);
        // Return in the field: sends regardless of the wait.
        f.flow.sendEmail();
        f.settle();
        // The first send, the one refused by the rate limit and the one made during the wait.
        QCOMPARE(f.auth.emailProvider->calls.size(), 3);
        QCOMPARE(f.flow.step(), SignInFlow::Step::code);
        // A send that succeeds does not cancel the server's wait: the count stays at 20, as
        // settle() moves the clock by nothing.
        QCOMPARE(f.flow.sendCountdown(), 20);
    }

    // Methods by region and Google availability, and the sheet's height.
    void methods_data()
    {
        QTest::addColumn<QString>("region"); // empty: none
        QTest::addColumn<bool>("google");
        QTest::addColumn<QStringList>("methods");
        QTest::addColumn<int>("sheetHeight");
        // With region CN the phone comes first and Google is added at the end; elsewhere Apple
        // leads and Google takes the second place. The region is compared without regard to case,
        // and no region is treated like a foreign one.
        const QStringList cn { QStringLiteral("phone"), QStringLiteral("email"), QStringLiteral("apple") };
        const QStringList other { QStringLiteral("apple"), QStringLiteral("email"), QStringLiteral("phone") };
        QTest::newRow("CN") << QStringLiteral("CN") << false << cn << 460;
        // The fourth method makes the sheet 58 higher, from 460 to 518, whatever the region.
        QTest::newRow("cn, Google") << QStringLiteral("cn") << true << (cn + QStringList { QStringLiteral("google") })
                                    << 518;
        QTest::newRow("none") << QString() << false << other << 460;
        QTest::newRow("none, Google")
            << QString() << true
            << QStringList { QStringLiteral("apple"), QStringLiteral("google"), QStringLiteral("email"),
                   QStringLiteral("phone") }
            << 518;
        QTest::newRow("US") << QStringLiteral("US") << false << other << 460;
        QTest::newRow("US, Google")
            << QStringLiteral("US") << true
            << QStringList { QStringLiteral("apple"), QStringLiteral("google"), QStringLiteral("email"),
                   QStringLiteral("phone") }
            << 518;
    }
    void methods()
    {
        QFETCH(QString, region);
        QFETCH(bool, google);
        QFETCH(QStringList, methods);
        QFETCH(int, sheetHeight);
        FlowFixture f;
        cacheGoogleSignIn(google);
        f.flow.setRegion(region.isEmpty() ? std::nullopt : std::optional<QString>(region));
        QCOMPARE(f.flow.methods(), methods);
        QCOMPARE(f.flow.sheetHeight(), sheetHeight);
    }

    // A configuration update while the chooser shows adds the Google row at once.
    void configurationUpdateAddsGoogle()
    {
        FlowFixture f;
        f.flow.setRegion(std::nullopt);
        QVERIFY(!f.flow.googleEnabled());
        // Created after setRegion(), so the count below covers the configuration update alone.
        QSignalSpy changed(&f.flow, &SignInFlow::methodsChanged);
        cacheGoogleSignIn(true);
        // The signal has come by the time storeCached() returns; no clock step is needed. One
        // update must give one signal.
        QCOMPARE(changed.size(), 1);
        // value(1) yields an empty string for a list that is too short, so a missing row fails the
        // comparison instead of stopping the program.
        QCOMPARE(f.flow.methods().value(1), QStringLiteral("google"));
        // A configuration that does not mention Google counts as switched off, and it also takes
        // back an earlier permission.
        cacheGoogleSignIn(std::nullopt);
        QVERIFY(!f.flow.googleEnabled());
    }

    // The consent links lead to the web site of the interface language.
    void consentLinks_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("terms");
        QTest::addColumn<QString>("privacy");
        // Simplified Chinese uses the path without a prefix; the other two languages put their own
        // in front.
        QTest::newRow("simplified Chinese") << int(AppLanguage::simplifiedChinese) << QStringLiteral("/terms")
                                            << QStringLiteral("/privacy");
        QTest::newRow("English") << int(AppLanguage::english) << QStringLiteral("/en/terms")
                                 << QStringLiteral("/en/privacy");
        QTest::newRow("traditional Chinese") << int(AppLanguage::traditionalChinese)
                                             << QStringLiteral("/zh-hant/terms") << QStringLiteral("/zh-hant/privacy");
    }
    void consentLinks()
    {
        QFETCH(int, language);
        QFETCH(QString, terms);
        QFETCH(QString, privacy);
        FakeTimeScope time;
        TestHelpers::L10nScope l10n { AppLanguage(language) };
        RecordingUrlOpenerScope opener;
        // No auth manager is set: opening a consent link has to work without one.
        SignInFlow flow;
        flow.openLink(QStringLiteral("/terms"));
        flow.openLink(QStringLiteral("/privacy"));
        QCOMPARE(opener.opener.opened.size(), 2);
        QCOMPARE(opener.opener.opened[0].path(), terms);
        QCOMPARE(opener.opener.opened[1].path(), privacy);
        // The host comes from L10n::webURL, so the table needs to spell out only the paths.
        QCOMPARE(opener.opener.opened[0].host(), L10n::webURL(QStringLiteral("/terms"), AppLanguage(language)).host());
    }

    // The terms that did not open leave their notice until the next step of the sign-in: choosing
    // a method (or going back) drops it, so it never stands beside a later attempt's own failure.
    void aNewStepDropsTheNoticeOfAPageOpenedBefore()
    {
        FlowFixture f;
        RecordingUrlOpenerScope opener;
        opener.opener.succeeds = false;
        // Shared by the whole process, so a notice left behind would reach later tests. This one
        // ends with the notice cleared.
        LinkOpener &links = LinkOpener::shared();
        f.flow.openLink(QStringLiteral("/terms"));
        QCOMPARE(links.place(), QStringLiteral("signIn"));
        QVERIFY(!links.notice().isEmpty());
        f.flow.chooseEmail();
        QVERIFY(links.notice().isEmpty());
        f.flow.back();
        f.flow.openLink(QStringLiteral("/privacy"));
        QVERIFY(!links.notice().isEmpty());
        // The flow is already at the chooser, so the step does not change, yet the notice must go.
        f.flow.back();
        QVERIFY(links.notice().isEmpty());
    }

    // A flow gone before its request ends: the request still runs to its end.
    void requestOutlivesTheView()
    {
        FlowFixture f;
        f.auth.emailProvider->latency = 1s;
        // A second flow on the fixture's manager, held by pointer so that it can be destroyed
        // while its request is running.
        auto flow = std::make_unique<SignInFlow>();
        flow->setAuthManager(f.auth.manager.get());
        // Address and code are set directly, without a send before them; verifyEmail() does not
        // need the code step.
        flow->setEmail(QStringLiteral("a@b.cd"));
        flow->setCode(QStringLiteral("123456"));
        flow->verifyEmail();
        // Destroyed at once, a full second before the provider answers. The request may therefore
        // not rely on the flow, and its result has to reach the manager, which is still alive.
        flow.reset();
        f.auth.time.advance(1s);
        QVERIFY(f.auth.manager->isSignedIn());
    }
};

VELOR_TEST(SignInFlowTest)
#include "SignInFlowTest.moc"
