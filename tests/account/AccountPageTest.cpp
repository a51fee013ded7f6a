/*
 * Drives the sheet and page models the way the interface would and checks what they show, what
 * reaches the backend and which notifications go out. A test first scripts the backend's answers
 * and signs in, then acts on a model and waits in an event loop for the asynchronous result.
 * Countdowns, notices and copied marks move when the fixture's clock is advanced, so their values
 * can be compared exactly. The models share the fixture's auth manager and stores and are tied to
 * each other through these and through notifications. Gated answers let a test act while a request
 * is still open.
 */
#include "account/AccountFixture.h"
#include "account/AccountPageRules.h"
#include "account/AccountPageModel.h"
#include "account/BindSheetModel.h"
#include "account/InvitePageModel.h"
#include "history/LocalHistoryStore.h"
#include "settings/SettingsSyncSwitch.h"
#include "sync/ClipboardCloud.h"
#include "window/StatsStoring.h"

#include "support/HistoryReading.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace std::chrono_literals;
using TestHelpers::runTask;

namespace {

// The paths serve both for scripting answers and for looking up recorded requests, so the two
// can't drift apart.
const QString kRequestEmail = QStringLiteral("/auth/email/request-code");
const QString kBindEmail = QStringLiteral("/auth/email/bind");
const QString kBindPhone = QStringLiteral("/auth/sms/bind");
const QString kChallenge = QStringLiteral("/me/deletion-challenge");
const QString kInvites = QStringLiteral("/me/invites");

// A body that is not a JSON object gives an empty object, whose fields read as an empty string or
// false.
QJsonObject jsonOf(const QByteArray &body) { return QJsonDocument::fromJson(body).object(); }

// The answer is kept back until the test calls release() with the same gate name, which opens a
// window between the arrival of a request and its reply.
Json::Value held(const QString &gate, int status, const QByteArray &body)
{
    Json::Value answer = FakeBackend::answer(status, body);
    answer["hold"] = gate.toStdString();
    return answer;
}

// Counts the posts of one notification while it lives.
struct Posts {
    QObject context;
    int count = 0;
    // Declared last and so destroyed first, while the counter and the context that the callback
    // uses still exist.
    NotificationObservation observation;
    explicit Posts(const QString &name)
    {
        NotificationCenter &center = NotificationCenter::defaultCenter();
        // The callback holds `this`, so a Posts must stay where it was built; its QObject member
        // already rules out copies.
        observation = NotificationObservation(center, center.addObserver(name, &context, [this](const Notification &) { ++count; }));
    }
};

// The model keeps a pointer to the fixture's manager, so the fixture must outlive it; the tests
// declare the fixture first for that reason. Returning a pointer also lets closedMidRequest
// destroy the sheet at a chosen moment.
std::unique_ptr<BindSheetModel> sheet(AccountFixture &f, const QString &kind = QStringLiteral("email"))
{
    auto model = std::make_unique<BindSheetModel>();
    model->setAuthManager(&f.manager());
    model->setKind(kind);
    return model;
}

// A sheet at the code stage for `address`.
std::unique_ptr<BindSheetModel> atCodeStage(AccountFixture &f, const QString &address = QStringLiteral("a@b.co"))
{
    auto model = sheet(f);
    model->setInput(address);
    // Needs the fixture's own successful answer for the code request. A test that wants a refusal
    // on that path has to set it after this helper has returned.
    model->sendCode();
    // Not a test slot, so a timeout merely warns; the sheet comes back still at the entry stage
    // and the caller's checks fail.
    if (!QTest::qWaitFor([&] { return model->step() == QLatin1String("code"); }, TestHelpers::kSettleTimeoutMs))
        qWarning("the code was not sent");
    return model;
}

// The other fields keep their defaults, so a published record changes the channels and nothing a
// test would have to set up besides.
QuotaSnapshot record(std::optional<LoginChannels> channels)
{
    QuotaSnapshot snapshot;
    snapshot.loginChannels = std::move(channels);
    return snapshot;
}

std::unique_ptr<AccountPageModel> accountPage(AccountFixture &f)
{
    auto page = std::make_unique<AccountPageModel>();
    page->setAuthManager(&f.manager());
    page->setStatsStore(&f.stats);
    return page;
}

// Reduces the rows to their ids in display order, so that a test can compare the order as well as
// the presence of rows.
QStringList rowIds(const AccountPageModel &page)
{
    QStringList ids;
    for (const QVariant &row : page.methodRows())
        ids << row.toMap().value(QStringLiteral("id")).toString();
    return ids;
}

} // namespace

// The bind sheets, the account page and the invite page over the real auth manager and backend
// client against the fake backend, on the fake clock.
class AccountPageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // --- bind sheets

    void rateLimitedSendCountsDown()
    {
        AccountFixture f;
        f.web.signIn();
        f.web.backend.respond(QStringLiteral("POST"), kRequestEmail, FakeBackend::answer(429, R"({"retryAfter":45})"));
        auto model = sheet(f);
        model->setInput(QStringLiteral("  Me@Example.COM "));
        model->sendCode();
        // Waiting runs real events but leaves the fake clock alone, so the countdown is still at
        // its full 45 when it is read.
        QTRY_COMPARE_WITH_TIMEOUT(model->sendCountdown(), 45, TestHelpers::kSettleTimeoutMs);
        QCOMPARE(f.manager().lastErrorMessage(), std::optional(QStringLiteral("操作太频繁，请 45 秒后再试")));
        QCOMPARE(model->step(), QStringLiteral("entry"));
        // The refusal feeds the entry stage's countdown; the resend countdown belongs to a code
        // that was sent.
        QCOMPARE(model->resendCountdown(), 0);
        // Sent trimmed and lower-cased.
        QCOMPARE(jsonOf(f.web.requestsTo(kRequestEmail).value(0).body).value(QStringLiteral("email")).toString(),
            QStringLiteral("me@example.com"));
        f.advance(1s);
        QCOMPARE(model->sendCountdown(), 44);
        // One jump across the 44 seconds left must end at 0, just as single ticks would.
        f.advance(44s);
        QCOMPARE(model->sendCountdown(), 0);
    }

    void successfulSendCountsResendDown()
    {
        AccountFixture f;
        f.web.signIn();
        // An input method's ideographic space in front, a no-break space behind: neither is sent.
        auto model = atCodeStage(f, QStringLiteral("\u3000Me@Example.com\u00A0 "));
        QCOMPARE(model->step(), QStringLiteral("code"));
        QCOMPARE(model->resendCountdown(), 60);
        // The target keeps the case as typed and loses the spaces around it, while the request
        // below carries the lower-cased address.
        QCOMPARE(model->target(), QStringLiteral("Me@Example.com"));
        QCOMPARE(jsonOf(f.web.requestsTo(kRequestEmail).value(0).body).value(QStringLiteral("email")).toString(),
            QStringLiteral("me@example.com"));
        // 60 - 59 leaves 1, the last value at which a resend is still held back.
        f.advance(59s);
        QCOMPARE(model->resendCountdown(), 1);
        f.advance(1s);
        QCOMPARE(model->resendCountdown(), 0);
        // Past the end the countdown must rest at 0 and not run on to -5.
        f.advance(5s);
        QCOMPARE(model->resendCountdown(), 0);
    }

    // Six numerals of any kind complete the code, sent in ASCII digits.
    void sixthDigitBinds_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("full-width") << QStringLiteral("１２３４５６");
        QTest::newRow("circled") << QStringLiteral("①②③④⑤⑥");
    }
    void sixthDigitBinds()
    {
        QFETCH(QString, code);
        AccountFixture f;
        f.web.signIn();
        Posts usage(kVelorMacUsageDidChange);
        auto model = atCodeStage(f);
        // Five digits are reported as completed too early. That this sends nothing shows below,
        // where one bind request is counted, not two.
        model->setCode(QStringLiteral("12345"));
        model->codeCompleted();
        model->setCode(code);
        QVERIFY(model->codeComplete());
        model->codeCompleted();
        QTRY_VERIFY_WITH_TIMEOUT(model->succeeded(), TestHelpers::kSettleTimeoutMs);
        const auto binds = f.web.requestsTo(kBindEmail);
        QCOMPARE(binds.size(), 1);
        QCOMPARE(jsonOf(binds[0].body).value(QStringLiteral("code")).toString(), QStringLiteral("123456"));
        // A successful bind posts the usage change once; the account page reloads its record on
        // it, so a second post would mean a second reload.
        QCOMPARE(usage.count, 1);
        // The error line stays hidden after success, even when a late request sets a message.
        f.manager().setLastErrorMessage(QStringLiteral("late"));
        QVERIFY(model->succeeded());
    }

    void phoneSheetSendsTheNormalisedNumber()
    {
        AccountFixture f;
        f.web.signIn();
        auto model = sheet(f, QStringLiteral("phone"));
        model->setInput(QStringLiteral("138-0000-0000"));
        QVERIFY(!model->inputValid());
        // Submitting a number that is not valid must send nothing; the single code request counted
        // below proves it.
        model->submitInput();
        model->setInput(QStringLiteral("+86 138 0000 0000"));
        model->submitInput();
        QTRY_COMPARE_WITH_TIMEOUT(model->step(), QStringLiteral("code"), TestHelpers::kSettleTimeoutMs);
        QCOMPARE(model->target(), QStringLiteral("13800000000"));
        const auto sent = f.web.requestsTo(QStringLiteral("/auth/sms/request-code"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(jsonOf(sent[0].body).value(QStringLiteral("phone")).toString(), QStringLiteral("13800000000"));
        model->setCode(QStringLiteral("654321"));
        // The argument says whether a merge is confirmed, and false makes an ordinary first
        // attempt.
        model->bind(false);
        QTRY_VERIFY_WITH_TIMEOUT(model->succeeded(), TestHelpers::kSettleTimeoutMs);
        // The bind repeats the normalised number the code was sent to, not the "+86 138 0000 0000"
        // still in the input.
        QCOMPARE(jsonOf(f.web.requestsTo(kBindPhone).value(0).body).value(QStringLiteral("phone")).toString(),
            QStringLiteral("13800000000"));
    }

    void mergeQuestion()
    {
        AccountFixture f;
        f.web.signIn();
        // The answers are used up in order, one for each post: the first attempt, the attempt
        // after the cancel, and the confirmed merge.
        f.web.backend.script(QStringLiteral("POST"), kBindEmail,
            Json::Value::array({FakeBackend::answer(409, R"({"error":"conflict","preview":{"memories":1234,"dictionaryTerms":0,"phrases":5}})"),
                FakeBackend::answer(409, R"({"error":"conflict","preview":{"memories":1234,"dictionaryTerms":0,"phrases":5}})"),
                FakeBackend::answer(200, R"({"ok":true})")}));
        auto model = atCodeStage(f);
        model->setCode(QStringLiteral("123456"));
        model->bind(false);
        QTRY_VERIFY_WITH_TIMEOUT(model->mergeAsked(), TestHelpers::kSettleTimeoutMs);
        // The preview's 1234 is grouped as 1,234, and the kind with a count of 0 is left out of
        // the sentence.
        QCOMPARE(model->mergeMessage(), QStringLiteral("该邮箱已有一个 Velor 账号（1,234 条记忆、5 个常用语）。此操作不可撤销。"));
        // "取消" stays on the code stage with the code, and sends nothing.
        model->cancelMerge();
        QVERIFY(!model->mergeAsked());
        QCOMPARE(model->step(), QStringLiteral("code"));
        QCOMPARE(model->code(), QStringLiteral("123456"));
        QCOMPARE(f.web.requestsTo(kBindEmail).size(), 1);
        // Asked again, "合并" sends the same address and code with the merge confirmed.
        model->bind(false);
        QTRY_VERIFY_WITH_TIMEOUT(model->mergeAsked(), TestHelpers::kSettleTimeoutMs);
        model->confirmMerge();
        QTRY_VERIFY_WITH_TIMEOUT(model->succeeded(), TestHelpers::kSettleTimeoutMs);
        const auto binds = f.web.requestsTo(kBindEmail);
        // Two refused attempts and the merge. The cancel added none.
        QCOMPARE(binds.size(), 3);
        QCOMPARE(jsonOf(binds[2].body).value(QStringLiteral("confirmMerge")).toBool(), true);
        QCOMPARE(jsonOf(binds[2].body).value(QStringLiteral("email")), jsonOf(binds[0].body).value(QStringLiteral("email")));
        QCOMPARE(jsonOf(binds[2].body).value(QStringLiteral("code")).toString(), QStringLiteral("123456"));
        // toBool() gives false for an absent field as well, so this holds whether the first
        // attempt leaves the field out or sends false.
        QCOMPARE(jsonOf(binds[0].body).value(QStringLiteral("confirmMerge")).toBool(), false);
    }

    void goBackKeepsAddressAndCountdowns()
    {
        AccountFixture f;
        f.web.signIn();
        auto model = atCodeStage(f);
        // Set after the sheet has reached the code stage, since the first code request had to
        // succeed.
        f.web.backend.respond(QStringLiteral("POST"), kRequestEmail, FakeBackend::answer(429, R"({"retryAfter":30})"));
        model->sendCode(); // a rate-limited resend counts the entry stage's button down
        QTRY_COMPARE_WITH_TIMEOUT(model->sendCountdown(), 30, TestHelpers::kSettleTimeoutMs);
        // Both countdowns go on together: 30 becomes 28 and 60 becomes 58. The refused resend
        // neither stopped nor restarted the second one.
        f.advance(2s);
        model->setCode(QStringLiteral("12"));
        model->goBack();
        QCOMPARE(model->step(), QStringLiteral("entry"));
        QCOMPARE(model->input(), QStringLiteral("a@b.co"));
        QCOMPARE(model->code(), QString());
        QCOMPARE(model->sendCountdown(), 28);
        QCOMPARE(model->resendCountdown(), 58);
        // The refused resend had left an error message; going back clears it so that the entry
        // stage starts without it.
        QCOMPARE(f.manager().lastErrorMessage(), std::nullopt);
    }

    // Closed while its bind runs: the request runs to its end and touches nothing; the next
    // presentation starts afresh.
    void closedMidRequest()
    {
        AccountFixture f;
        f.web.signIn();
        Posts usage(kVelorMacUsageDidChange);
        f.web.backend.script(QStringLiteral("POST"), kBindEmail, Json::Value::array({held(QStringLiteral("bind"), 200, R"({"ok":true})")}));
        auto model = atCodeStage(f);
        model->setCode(QStringLiteral("123456"));
        model->bind(false);
        // The request must have arrived before the sheet goes away, or the test would cover
        // closing before sending instead.
        QTRY_COMPARE_WITH_TIMEOUT(f.web.requestsTo(kBindEmail).size(), qsizetype(1), TestHelpers::kSettleTimeoutMs);
        model.reset();
        f.web.backend.release(QStringLiteral("bind"));
        // With the sheet gone, the manager's flag is what still tells that the request has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!f.manager().isSigningIn(), TestHelpers::kSettleTimeoutMs);
        // Gives delayed follow-up work time to fire, which would touch the destroyed sheet if it
        // still referred to it.
        f.advance(3s);
        // The post still comes although the sheet is gone, so the account page learns of the bind
        // even when the user has closed the sheet.
        QCOMPARE(usage.count, 1);
        auto again = sheet(f);
        QCOMPARE(again->step(), QStringLiteral("entry"));
        QCOMPARE(again->input(), QString());
        QCOMPARE(again->sendCountdown(), 0);
        QVERIFY(!again->succeeded());
    }

    // --- account page

    void successReloadsTheAccountRecord()
    {
        AccountFixture f;
        f.web.signIn();
        auto page = accountPage(f);
        page->appear();
        TestHelpers::processEvents();
        // Taken after the events of the first appearance have settled. The test relies on the
        // difference, because the number of reloads on appearing is not fixed beyond at least one.
        const int before = f.stats.refreshes;
        QVERIFY(before >= 1);
        auto model = atCodeStage(f);
        model->setCode(QStringLiteral("123456"));
        model->bind(false);
        QTRY_VERIFY_WITH_TIMEOUT(model->succeeded(), TestHelpers::kSettleTimeoutMs);
        // The sheet and the page do not know each other; the reload reaches the page by way of
        // what they share.
        QTRY_COMPARE_WITH_TIMEOUT(f.stats.refreshes, before + 1, TestHelpers::kSettleTimeoutMs);
        // The new channels drive the rows once the record is published.
        f.stats.publishRecord(record(LoginChannels{false, QStringLiteral("a@b.co"), QStringLiteral("13800000000"), false}));
        QCOMPARE(rowIds(*page), (QStringList{QStringLiteral("currentEmail"), QStringLiteral("phone")}));
        QVERIFY(page->emailPresent());
        QVERIFY(page->phonePresent());
    }

    void settingsSyncSwitch()
    {
        AccountFixture f;
        f.web.signIn();
        Preferences &prefs = *f.web.f.preferences;
        auto page = accountPage(f);
        QVERIFY(page->syncSettingsEnabled()); // absent counts as on
        QSignalSpy changed(page.get(), &AccountPageModel::syncSettingsEnabledChanged);
        QStringList order;
        Posts cloudChanged(ClipboardCloud::kChangedNotification);
        page->setSyncSettings(false);
        TestHelpers::processEvents();
        QCOMPARE(prefs.boolValue(SettingsSyncSwitch::kEnabledKey), std::optional(false));
        // The off state hides the revision from this function, while the stored counter has gone
        // up to 1 all the same.
        QCOMPARE(settingsSyncRevision(&prefs), std::nullopt);
        QCOMPARE(prefs.intValue(SettingsSyncSwitch::kRevisionKey), std::optional<qint64>(1));
        // The order counts: the clipboard state is reset before a new sync is requested.
        QCOMPARE(f.calls, (QStringList{QStringLiteral("clipboard.reset"), QStringLiteral("clipboard.requestSync")}));
        QCOMPARE(cloudChanged.count, 1);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!page->syncSettingsEnabled());

        // Emptied so that the list below holds the calls of switching on alone.
        f.calls.clear();
        page->setSyncSettings(true);
        TestHelpers::processEvents();
        QCOMPARE(prefs.boolValue(SettingsSyncSwitch::kEnabledKey), std::optional(true));
        // The revision goes up on a switch in either direction, so off and then on gives 2, not 1
        // or 0.
        QCOMPARE(prefs.intValue(SettingsSyncSwitch::kRevisionKey), std::optional<qint64>(2));
        // Switching on adds a settings sync after the two clipboard calls; switching off had none.
        QCOMPARE(f.calls, (QStringList{QStringLiteral("clipboard.reset"), QStringLiteral("clipboard.requestSync"),
                              QStringLiteral("settings.syncNow(settings-toggle)")}));
        QCOMPARE(cloudChanged.count, 2);
    }

    void deletion_data()
    {
        QTest::addColumn<QString>("outcome"); // "success", "refusal", "network", "sessionChanged"
        QTest::addColumn<QString>("message");
        QTest::newRow("success") << "success" << "";
        QTest::newRow("refusal") << "refusal" << "为保护账号安全，请重新登录后再注销";
        QTest::newRow("network failure") << "network" << "注销失败，请检查网络后重试。";
        QTest::newRow("session changed") << "sessionChanged" << "";
    }
    void deletion()
    {
        QFETCH(QString, outcome);
        QFETCH(QString, message);
        AccountFixture f;
        TestHelpers::TemporaryHome home;
        const QString container = home.filePath(QStringLiteral("container"));
        LocalHistoryStore local([container] { return std::optional(container); });
        InteractionLog entry;
        entry.id = 1;
        entry.createdAt = 1.7e12;
        entry.outputText = QStringLiteral("留在本机");
        local.persist({entry});
        (void)HistoryReading::read(local);
        // Puts a real store behind the fixture's clean-up hook, so the test can look at the entry
        // itself and not just at the recorded call.
        f.clearLocalHistory = [&local] { local.clearAll(); };
        f.web.signIn();
        // The success case has no branch, since the fixture's own answers carry it through. The
        // failures are set on the challenge, the step before the request to /me.
        if (outcome == QLatin1String("refusal"))
            f.web.backend.respond(QStringLiteral("POST"), kChallenge, FakeBackend::answer(403, R"({"error":"reauth_required"})"));
        else if (outcome == QLatin1String("network"))
            f.web.backend.respond(QStringLiteral("POST"), kChallenge, FakeBackend::answer(500, ""));
        else if (outcome == QLatin1String("sessionChanged"))
            f.web.backend.script(QStringLiteral("POST"), kChallenge,
                Json::Value::array({held(QStringLiteral("challenge"), 200, R"({"token":"deletion-proof"})")}));
        auto page = accountPage(f);
        page->startDeleteAccount();
        // The flag must be up as soon as the call returns, before an answer has arrived.
        QVERIFY(page->deletingAccount());
        if (outcome == QLatin1String("sessionChanged")) {
            QTRY_COMPARE_WITH_TIMEOUT(f.web.requestsTo(kChallenge).size(), qsizetype(1), TestHelpers::kSettleTimeoutMs);
            // Another user's token is stored while the challenge is still open, so the proof
            // released next belongs to a session that is no longer current.
            AuthFixture::store(StoredToken{serviceJwt(QStringLiteral("u2")), f.web.f.nowSeconds() + 3600});
            f.web.backend.release(QStringLiteral("challenge"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!page->deletingAccount(), TestHelpers::kSettleTimeoutMs);
        QCOMPARE(page->deleteErrorMessage(), message);
        // An empty message means no failure, which covers both the success and the session change:
        // the latter stops without an error.
        QCOMPARE(page->deleteFailed(), !message.isEmpty());
        if (outcome == QLatin1String("success")) {
            // The history is reset before the local store is cleared, and both happen on a
            // deletion that went through.
            QCOMPARE(f.calls, (QStringList{QStringLiteral("history.reset"), QStringLiteral("localHistory.clearAll")}));
            QVERIFY(local.allLogs().isEmpty());
            QVERIFY(!f.manager().isSignedIn());
            QCOMPARE(f.web.requestsTo(QStringLiteral("/me")).size(), 1);
        } else {
            QCOMPARE(f.calls, QStringList());
            // A deletion that stops early must leave the device as it was: the entry, the session
            // and the account remain, and /me gets no request.
            QCOMPARE(local.allLogs().size(), 1);
            QVERIFY(f.manager().isSignedIn());
            QCOMPARE(f.web.requestsTo(QStringLiteral("/me")).size(), 0);
        }
        // Also runs for the outcomes without an error, where dismissing must change nothing.
        page->dismissDeleteError();
        QVERIFY(!page->deleteFailed());
    }

    void plainSignOutKeepsLocalHistory()
    {
        AccountFixture f;
        f.web.signIn();
        auto page = accountPage(f);
        page->signOut();
        QVERIFY(!f.manager().isSignedIn());
        QCOMPARE(f.calls, QStringList());
        // Signing out is done locally and at once, so there is nothing to wait for and the backend
        // has seen no request.
        QVERIFY(f.web.backend.requests().isEmpty());
    }

    void googleBindOnceAndMergeCancel()
    {
        AccountFixture f;
        AccountFixture::offerGoogle(true);
        f.web.signIn();
        f.stats.publishRecord(record(LoginChannels{false, std::nullopt, QStringLiteral("13900000000"), false}));
        f.web.backend.script(QStringLiteral("POST"), QStringLiteral("/auth/google/bind"),
            Json::Value::array({FakeBackend::answer(409, R"({"error":"conflict","preview":{"memories":1234,"dictionaryTerms":0,"phrases":2}})")}));
        TestHelpers::L10nScope english(AppLanguage::english);
        auto page = accountPage(f);
        // No answer from the page yet: the bind waits in the browser.
        page->startGoogleBind(false);
        QTRY_VERIFY_WITH_TIMEOUT(f.web.web.isWaiting(), TestHelpers::kSettleTimeoutMs);
        QVERIFY(page->isBindingGoogle());
        // A second start while the first waits must be ignored; the browser has been opened once
        // in the end.
        page->startGoogleBind(false);
        TestHelpers::processEvents();
        QCOMPARE(f.web.web.opened.size(), 1);
        QVERIFY(f.web.web.complete(
            ScriptedWebAuth::callback(QUrl(QStringLiteral("velor://auth/google?intent=bind&ticket=") + googleTicket(43)))));
        QTRY_VERIFY_WITH_TIMEOUT(page->googleMergeAsked(), TestHelpers::kSettleTimeoutMs);
        // The question ends the busy state, so the flag is down although the bind has not been
        // settled.
        QVERIFY(!page->isBindingGoogle());
        QCOMPARE(page->googleMergeMessage(),
            QStringLiteral("This Google account already has a Velor account (1,234 memories, 2 phrases). Merge it into the current account? This can't be undone."));
        // The manager keeps the bind pending while the question is open, so that a confirmation
        // can go on from it; cancelling has to drop it.
        QVERIFY(f.manager().pendingGoogleBind().has_value());
        page->cancelGoogleMerge();
        QVERIFY(!page->googleMergeAsked());
        QVERIFY(!f.manager().pendingGoogleBind().has_value());
        QCOMPARE(f.web.requestsTo(QStringLiteral("/auth/google/bind")).size(), 1);
    }

    void googleMergeConfirmed()
    {
        AccountFixture f;
        AccountFixture::offerGoogle(true);
        f.web.signIn();
        Posts usage(kVelorMacUsageDidChange);
        // Set in advance, so the scripted browser answers by itself and the test need not complete
        // the authorisation by hand.
        f.web.web.answer = ScriptedWebAuth::callback(QUrl(QStringLiteral("velor://auth/google?intent=bind&ticket=") + googleTicket(43)));
        f.web.backend.script(QStringLiteral("POST"), QStringLiteral("/auth/google/bind"),
            Json::Value::array({FakeBackend::answer(409, R"({"error":"conflict","preview":{"memories":3,"dictionaryTerms":0,"phrases":0}})"),
                FakeBackend::answer(200, R"({"ok":true})")}));
        auto page = accountPage(f);
        page->startGoogleBind(false);
        QTRY_VERIFY_WITH_TIMEOUT(page->googleMergeAsked(), TestHelpers::kSettleTimeoutMs);
        page->confirmGoogleMerge();
        QTRY_COMPARE_WITH_TIMEOUT(page->noticeMessage(), QStringLiteral("已绑定 Google 账号"), TestHelpers::kSettleTimeoutMs);
        // The refused first attempt posts nothing; the count of 1 comes from the confirmed merge.
        QCOMPARE(usage.count, 1);
        QCOMPARE(f.web.web.opened.size(), 1); // no second browser authorisation
        const auto binds = f.web.requestsTo(QStringLiteral("/auth/google/bind"));
        QCOMPARE(binds.size(), 2);
        QCOMPARE(jsonOf(binds[1].body).value(QStringLiteral("confirmMerge")).toBool(), true);
        // The notice stays for 1800 ms on the fake clock and is then taken down.
        f.advance(1800ms);
        QCOMPARE(page->noticeMessage(), QString());
    }

    void noticesKeepTheNewest()
    {
        AccountFixture f;
        auto page = accountPage(f);
        page->showNotice(QStringLiteral("第一条"));
        f.advance(1000ms);
        page->showNotice(QStringLiteral("第二条"));
        f.advance(800ms); // the first one's time is up
        QCOMPARE(page->noticeMessage(), QStringLiteral("第二条"));
        // The second notice has now had 800 + 1000 = 1800 ms, its own full time, and goes.
        f.advance(1000ms);
        QCOMPARE(page->noticeMessage(), QString());
    }

    void remoteConfigTurnsGoogleOnAndOff()
    {
        AccountFixture f;
        // The session is written out by hand to make phone the stored method with its number, the
        // case in which the rules offer Google as a row. restoreSession must come after it to pick
        // the token up.
        AuthFixture::store(StoredToken{serviceJwt(QStringLiteral("u1")), f.web.f.nowSeconds() + 3600, std::nullopt,
            QStringLiteral("13900000000"), true, LoginMethod::phone});
        f.manager().restoreSession();
        f.stats.publishRecord(record(LoginChannels{false, std::nullopt, QStringLiteral("13900000000"), false}));
        auto page = accountPage(f);
        QVERIFY(!rowIds(*page).contains(QStringLiteral("google")));
        AccountFixture::offerGoogle(true);
        // Read straight after the switch with no wait, so the offer must take effect on the rows
        // at once.
        QVERIFY(rowIds(*page).contains(QStringLiteral("google")));
        AccountFixture::offerGoogle(false);
        QVERIFY(!rowIds(*page).contains(QStringLiteral("google")));
    }

    void signedOutPage()
    {
        AccountFixture f;
        auto page = accountPage(f);
        page->appear();
        TestHelpers::processEvents();
        QVERIFY(!page->signedIn());
        QVERIFY(page->methodRows().isEmpty());
        QVERIFY(!page->deletionShown());
        // Settings sync is shown without an account, while deletion, which needs one, is not.
        QVERIFY(page->settingsSyncShown());
        QCOMPARE(page->soulsCount(), QString());
        QCOMPARE(page->soulsSubtitle(), QStringLiteral("登录后同步语气、风格和表达偏好"));
        QCOMPARE(f.stats.refreshes, 0);
        // A usage change while signed out reloads nothing.
        NotificationCenter::defaultCenter().post(kVelorMacUsageDidChange);
        QCOMPARE(f.stats.refreshes, 0);
    }

    void featureSwitches()
    {
        AccountFixture f;
        f.web.signIn();
        auto page = accountPage(f);
        // Before a record is published, a feature that has not been named counts as on.
        QVERIFY(page->settingsSyncShown());
        QVERIFY(page->deletionShown());
        Entitlements off;
        off.features = std::map<QString, QString>{{QStringLiteral("settingsSync"), QStringLiteral("off")},
            {QStringLiteral("accountDeletion"), QStringLiteral("off")}};
        QuotaSnapshot snapshot;
        snapshot.entitlements = off;
        f.stats.publishRecord(snapshot);
        QVERIFY(!page->settingsSyncShown());
        QVERIFY(!page->deletionShown());
    }

    // --- invite page

    void inviteStoreKeepsTheSnapshotOnFailure()
    {
        AccountFixture f;
        f.web.signIn();
        // The first load succeeds and the second fails, so the second one meets a snapshot that is
        // worth keeping.
        f.web.backend.script(QStringLiteral("GET"), kInvites,
            Json::Value::array({FakeBackend::answer(200, R"({"codes":[{"code":"AB12","status":"available"}],"shareTextTemplate":null})"),
                FakeBackend::answer(500, "")}));
        runTask(f.invites->load());
        QVERIFY(f.invites->snapshot());
        QCOMPARE(f.invites->errorMessage(), std::nullopt);
        runTask(f.invites->load());
        QVERIFY(f.invites->errorMessage().has_value());
        // The error and the older codes stand side by side. value(0) gives a default entry for an
        // empty list, so a lost snapshot list shows as a mismatch and not as a crash.
        QCOMPARE(f.invites->snapshot()->codes.value(0).code, QStringLiteral("AB12"));
        QVERIFY(!f.invites->isLoading());
        // The sign-out clean-up clears the codes and the error.
        f.invites->clearInvites();
        QVERIFY(!f.invites->snapshot());
        QVERIFY(!f.invites->errorMessage());
    }

    void copiesMoveTheCopiedMark()
    {
        AccountFixture f;
        f.web.signIn();
        // The first code comes with spaces around it on purpose, to tell the raw code from the
        // normalised one below.
        f.web.backend.respond(QStringLiteral("GET"), kInvites,
            FakeBackend::answer(200, R"({"codes":[{"code":" ab12 ","status":"available"},{"code":"CD34","status":"available"}],"shareTextTemplate":"码 {code}"})"));
        InvitePageModel page;
        page.setAuthManager(&f.manager());
        page.appear();
        QTRY_VERIFY_WITH_TIMEOUT(f.invites->snapshot().has_value(), TestHelpers::kSettleTimeoutMs);
        page.copyShareText(QStringLiteral(" ab12 "));
        // The mark holds the code exactly as the backend gave it, so that it can be matched with
        // its entry; the copied text has the normalised AB12.
        QCOMPARE(page.copiedCode(), QStringLiteral(" ab12 "));
        QCOMPARE(f.copies, QStringList{QStringLiteral("码 AB12")});
        f.advance(1000ms);
        page.copyShareText(QStringLiteral("CD34"));
        QCOMPARE(page.copiedCode(), QStringLiteral("CD34"));
        // 1000 + 500 = 1500 ms after the first copy its reset falls due, when the second mark is
        // 500 ms old.
        f.advance(500ms); // the first reset finds another code and leaves it
        QCOMPARE(page.copiedCode(), QStringLiteral("CD34"));
        // Now the second mark has reached 1500 ms as well and its own reset clears it.
        f.advance(1000ms);
        QCOMPARE(page.copiedCode(), QString());
        // Signed out, the page clears the store.
        f.manager().logout();
        QVERIFY(!f.invites->snapshot());
    }
};

VELOR_TEST(AccountPageTest)

#include "AccountPageTest.moc"
