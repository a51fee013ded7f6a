/*
 * Runs complete voice rounds on fakes and compares what is left once the session is back at idle.
 * Each test reads one table row, sets up the fakes it needs, such as the backend, recorder or
 * speech engine, and only then calls f.make(). The round then goes through start, finish and a
 * wait for idle. Expected values come from three records: f.history.rounds for what was stored,
 * f.log for calls to the HUD and other fakes, and f.logs for captured log messages. StateTrail
 * adds the published states.
 */
#include "SessionFixture.h"

#include "speech/SpeakerFocusFailure.h"

#include "support/TestRegistry.h"

#include <QtTest>

using namespace std::chrono_literals;
using Phase = VoiceSessionState::Phase;

namespace {

// Appends the message of a failed state, because description() gives just "failed" and two
// failures with different texts would look the same in the trail.
QString describe(const VoiceSessionState &state)
{
    return state.phase == Phase::failed ? QStringLiteral("failed(%1)").arg(state.message) : state.description();
}

// Every state the session publishes, and the state one turn of the event loop after a failure.
struct StateTrail {
    // Connects to stateChanged with context as the receiver, so the connection lasts no longer
    // than this object. The lambdas hold this and a reference to the session: the trail has to be
    // created after the session, as the tests do, and has to stay at its address.
    explicit StateTrail(VoiceSessionController &session)
    {
        QObject::connect(&session, &VoiceSessionController::stateChanged, &context, [this, &session] {
            states << describe(session.state());
            // The queued call runs when control is back in the event loop, after the code that
            // published the failure has returned. If that code also settled the session, the
            // sample reads "idle"; a failure left standing would be sampled as "failed(...)".
            if (session.state().phase == Phase::failed)
                QMetaObject::invokeMethod(&context, [this, &session] { afterFailure << describe(session.state()); },
                                          Qt::QueuedConnection);
        });
    }
    QStringList states;
    QStringList afterFailure;
    // Declared after both lists so that it is destroyed before them. Its destruction drops the
    // connection and any queued call, so no lambda can write into a list that is gone.
    QObject context;
};

} // namespace

// What a failed upload leaves behind, against the fake backend's dictate route: the history entry
// with its stashed recording, what the user sees, the log line of the network branch, and the
// failure that is settled in the same turn; the device-dictation allowance, which holds no upload
// back; and the speaker-focus filter's failures.
class UploadFailureTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void uploadFailure_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("answer");      // "drop", "silence", "401", "unreadable"
        QTest::addColumn<bool>("pathUnsatisfied"); // reported while recording
        QTest::addColumn<bool>("stashes");
        // An empty text stands for a message the test does not pin down; the entry must then have
        // some non-empty text.
        QTest::addColumn<QString>("entryText");
        QTest::addColumn<QString>("shown");       // the HUD call
        QTest::addColumn<QString>("netLine");     // "" for none
        QTest::addColumn<bool>("fails");          // failed, then idle

        // The same dropped connection is judged by the network path: it reads as poor here and as
        // offline in the next row, where the path is unsatisfied. The log keeps both facts,
        // failed= for the error and problem= for the judgement.
        QTest::newRow("dropped, online: poor, kept")
            << "dictate" << "drop" << false << true << "网络连接不佳，可在这里重试" << "hud.showNotice 网络连接不佳，已录的内容存在历史里 6000"
            << "MAC-NET upload failed=connectionLost problem=poor" << false;
        QTest::newRow("dropped, no network path: offline")
            << "dictate" << "drop" << true << true << "没有网络，可在这里重试" << "hud.showNotice 没有网络，已录的内容存在历史里 6000"
            << "MAC-NET upload failed=connectionLost problem=offline" << false;
        QTest::newRow("timed out, no network path: offline")
            << "dictate" << "silence" << true << true << "没有网络，可在这里重试" << "hud.showNotice 没有网络，已录的内容存在历史里 6000"
            << "MAC-NET upload failed=timedOut problem=offline" << false;
        // With no recording kept, the entry loses the words about retrying and the HUD call
        // changes from showNotice to showStatus, since the history holds nothing to point to.
        QTest::newRow("refine, dropped, nothing stored: not kept, no retry offered")
            << "refine" << "drop" << false << false << "网络连接不佳" << "hud.showStatus 网络连接不佳，请稍后再试"
            << "MAC-NET upload failed=connectionLost problem=poor" << false;
        QTest::newRow("translate, dropped: an ask entry with its verb")
            << "translate" << "drop" << false << true << "网络连接不佳" << "hud.showNotice 网络连接不佳，已录的内容存在历史里 6000"
            << "MAC-NET upload failed=connectionLost problem=poor" << false;
        QTest::newRow("ask, unauthorized: an ask entry without a verb")
            << "ask" << "401" << false << true << "请先登录 Velor 后再使用" << "hud.showStatus 请先登录 Velor" << "" << true;
        QTest::newRow("unauthorized")
            << "dictate" << "401" << false << true << "请先登录 Velor 后再使用" << "hud.showStatus 请先登录 Velor" << "" << true;
        // The expected call is just its name with a trailing blank, so a status with whatever text
        // satisfies the filter further down.
        QTest::newRow("not a backend error: the recording cannot be read")
            << "dictate" << "unreadable" << false << true << "" << "hud.showStatus " << "" << true;
    }
    void uploadFailure()
    {
        QFETCH(QString, action);
        QFETCH(QString, answer);
        QFETCH(bool, pathUnsatisfied);
        QFETCH(bool, stashes);
        QFETCH(QString, entryText);
        QFETCH(QString, shown);
        QFETCH(QString, netLine);
        QFETCH(bool, fails);

        SessionFixture f(true);
        // The fake's response has to sit on the route the action uses, or the round would not meet
        // the failure the row asks for.
        const bool asks = action == QLatin1String("translate") || action == QLatin1String("ask");
        const QString route = asks ? QStringLiteral("/ask") : QStringLiteral("/dictate");
        if (answer == QLatin1String("drop"))
            f.backend->respond(QStringLiteral("POST"), route, {{"drop", true}});
        else if (answer == QLatin1String("silence"))
            f.backend->respond(QStringLiteral("POST"), route, {{"silence", true}});
        else if (answer == QLatin1String("401"))
            f.backend->respond(QStringLiteral("POST"), route, {{"status", 401}});
        else
            f.recorder->folder = f.home.path() + QStringLiteral("/no-such-folder");
        f.history.stashes = stashes;
        f.text->context.selectedText = QStringLiteral("选中的句子");
        auto &session = f.make();
        StateTrail trail(session);
        f.startDictation(*ShortcutAction::fromRawValue(action));
        // The path is lost only once the recording runs, because a dictation started without a
        // network path is refused unless the device can take it.
        if (pathUnsatisfied)
            f.path.report(NetworkPathStatus::Status::unsatisfied);
        f.finishRound();
        QVERIFY(f.waitFor([&] { return f.history.rounds.size() == 1 && session.state().phase == Phase::idle; }, 30000, true));

        const LocalHistoryStoring::Round &entry = f.history.rounds.first();
        QCOMPARE(entry.status, std::optional<QString>(QStringLiteral("failed")));
        QCOMPARE(entry.kind, asks ? InteractionKind::ask : InteractionKind::dictate);
        QCOMPARE(entry.sourceVerb, action == QLatin1String("translate") ? std::optional<QString>(QStringLiteral("翻译"))
                                                                         : std::optional<QString>());
        if (!entryText.isEmpty())
            QCOMPARE(entry.outputText, entryText);
        else
            QVERIFY(!entry.outputText.isEmpty());
        QCOMPARE(entry.audioFilename.has_value(), stashes);
        QVERIFY2(!f.log.filter(shown).isEmpty(), qPrintable(f.log.join(QLatin1Char('\n'))));
        // A failure line that history kept with its recording tells a screen reader so.
        if (shown.startsWith(QLatin1String("hud.showStatus")))
            QCOMPARE(f.hud.lastStatusKept, stashes);
        if (!netLine.isEmpty())
            QVERIFY(f.logs.contains(netLine));
        QCOMPARE(f.logs.contains(QStringLiteral("MAC-NET upload failed")), !netLine.isEmpty());
        QCOMPARE(f.log.contains(QStringLiteral("authenticationRequired")), answer == QLatin1String("401"));
        if (fails) {
            // For a dictation the trail reads recording, processing, failed(...), idle. With four
            // entries, index size - 2 is 2, the failure, directly before the last one.
            QCOMPARE(trail.states.mid(trail.states.size() - 2).last(), QStringLiteral("idle"));
            QVERIFY(trail.states.at(trail.states.size() - 2).startsWith(QLatin1String("failed(")));
            f.settle();
            QCOMPARE(trail.afterFailure, QStringList{QStringLiteral("idle")}); // settled in the same turn
        } else {
            // Connection failures reach idle without publishing failed; they are reported through
            // the HUD call and the history entry instead.
            QCOMPARE(trail.states.last(), QStringLiteral("idle"));
            QVERIFY(!trail.states.join(QLatin1Char(' ')).contains(QLatin1String("failed")));
        }
        QVERIFY(f.leftoverRecordings().isEmpty());
    }

    // The account's device-dictation allowance for the interface language holds no dictation
    // back: the device is never asked, the upload carries the recording and no transcript of the
    // device's, and a refused upload is not sent again.
    void deviceDictationAllowance_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("answer"); // "ok", "400"
        QTest::addColumn<QString>("entryText");
        QTest::newRow("dictate") << "dictate" << "ok" << "结果";
        QTest::newRow("dictate, refused once") << "dictate" << "400" << "服务器不接受";
        QTest::newRow("refine, refused once") << "refine" << "400" << "服务器不接受";
    }
    void deviceDictationAllowance()
    {
        QFETCH(QString, action);
        QFETCH(QString, answer);
        QFETCH(QString, entryText);

        SessionFixture f(true);
        const Json::Value refused{{"status", 400}, {"json", {{"error", {{"code", "bad_request"}, {"message", "服务器不接受"}}}}}};
        f.backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"),
                           answer == QLatin1String("ok") ? Json::Value{{"json", {{"text", "结果"}}}} : refused);
        // The device is made able to answer, with a transcript of its own; the empty transcribed
        // list below then shows that the session did not ask.
        f.speech.available = true;
        f.speech.transcript = QStringLiteral("设备听到的");
        Entitlements limits;
        limits.deviceDictationLocales = QStringList{LocalVoice::interfaceSpeechLocale()};
        f.stats.limits = limits;
        f.text->context.selectedText = QStringLiteral("选中的句子");
        auto &session = f.make();
        f.startDictation(*ShortcutAction::fromRawValue(action));
        f.finishRound();
        QVERIFY(f.waitFor([&] { return f.history.rounds.size() == 1 && session.state().phase == Phase::idle; }));
        f.settle();

        const QList<FakeBackend::Request> requests = f.requestsTo(QStringLiteral("/dictate"));
        QVERIFY(f.speech.transcribed.isEmpty());
        QCOMPARE(requests.size(), 1);
        QVERIFY(!requests.first().part(QStringLiteral("device_transcript")));
        QVERIFY(requests.first().part(QStringLiteral("audio")));
        QCOMPARE(f.history.rounds.first().outputText, entryText);
        QVERIFY(f.leftoverRecordings().isEmpty());
    }

    // The speaker-focus filter's failures: quiet ends, the no-speech entry, and the fallback that
    // dictates the unfiltered recording.
    void focusFallback_data()
    {
        QTest::addColumn<QString>("failure");      // "cancelled", "noSpeech", "tooShort"
        QTest::addColumn<QString>("account");      // the signed-in account; "" for none
        QTest::addColumn<bool>("cancelDuringFilter");
        QTest::addColumn<QString>("outcome");      // "quiet", "noSpeech", "unfiltered"

        QTest::newRow("cancellation error") << "cancelled" << "acct" << false << "quiet";
        // A cancelled run outranks the kind of failure: the same noSpeech error that makes an
        // entry three rows further down leaves nothing here. The next two rows work the same way,
        // with an account that no longer matches the profile "acct".
        QTest::newRow("cancelled run, even on no speech") << "noSpeech" << "acct" << true << "quiet";
        QTest::newRow("signed out, even on no speech") << "noSpeech" << "" << false << "quiet";
        QTest::newRow("another account") << "tooShort" << "other" << false << "quiet";
        QTest::newRow("no speech") << "noSpeech" << "acct" << false << "noSpeech";
        QTest::newRow("any other failure: unfiltered") << "tooShort" << "acct" << false << "unfiltered";
    }
    void focusFallback()
    {
        QFETCH(QString, failure);
        QFETCH(QString, account);
        QFETCH(bool, cancelDuringFilter);
        QFETCH(QString, outcome);

        SessionFixture f(true);
        f.backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"json", {{"text", "没过滤的"}}}});
        f.speech.profile = QStringLiteral("acct");
        if (!account.isEmpty())
            f.speech.account = account;
        if (failure == QLatin1String("cancelled"))
            f.speech.filterError = std::make_exception_ptr(CancelledError());
        else
            f.speech.filterError = std::make_exception_ptr(SpeakerFocusFailure(
                failure == QLatin1String("noSpeech") ? SpeakerFocusFailure::Kind::noSpeech : SpeakerFocusFailure::Kind::tooShort));
        // Keeps the filter pending for 500 ms of fake time, so that the cancel arrives first.
        // Advancing by the same 500 ms afterwards lets the error out, and it has to be ignored.
        if (cancelDuringFilter)
            f.speech.filterDelay = 500ms;
        auto &session = f.make();
        StateTrail trail(session);
        f.startDictation();
        f.finishRound();
        if (cancelDuringFilter) {
            session.cancelProcessing();
            f.time.scheduler.advance(500ms);
        }
        QVERIFY(f.waitFor([&] { return session.state().phase == Phase::idle; }));
        // This outcome goes on to an upload, so it also waits for the stored round; the quiet rows
        // expect no entry and would wait in vain.
        if (outcome == QLatin1String("unfiltered"))
            QVERIFY(f.waitFor([&] { return !f.history.rounds.isEmpty(); }));
        f.settle();

        // Holds in every row, the signed-out one included: the filter is entered once, so a quiet
        // end comes from how its failure is treated and not from skipping the filter.
        QCOMPARE(f.speech.filtered, QStringList{QStringLiteral("acct")});
        QVERIFY(!trail.states.join(QLatin1Char(' ')).contains(QLatin1String("failed")));
        if (outcome == QLatin1String("quiet")) {
            QVERIFY(f.history.rounds.isEmpty());
            QVERIFY(f.requestsTo(QStringLiteral("/dictate")).isEmpty());
            QVERIFY(!f.logs.contains(QStringLiteral("MAC-DICTATE focus")));
        } else if (outcome == QLatin1String("noSpeech")) {
            // The verdict is reached locally: the entry has neither recording nor request id,
            // since nothing was stashed and nothing was sent.
            QCOMPARE(f.history.rounds.size(), 1);
            const LocalHistoryStoring::Round &entry = f.history.rounds.first();
            QCOMPARE(entry.kind, InteractionKind::dictate);
            QCOMPARE(entry.outputText, QStringLiteral("未识别到你的声音，请再说一次"));
            QCOMPARE(entry.audioFilename, std::optional<QString>());
            QCOMPARE(entry.requestId, std::optional<QString>());
            QVERIFY(f.history.stashed.isEmpty());
            QVERIFY(f.log.contains(QStringLiteral("hud.showStatus 未识别到你的声音，请再说一次")));
            QVERIFY(f.logs.contains(QStringLiteral("MAC-DICTATE focus ended before transcription durationMs=1500 noMatch=true")));
            QVERIFY(f.requestsTo(QStringLiteral("/dictate")).isEmpty());
        } else {
            // The filter's failure is logged, and the round then ends like an ordinary dictation,
            // with one upload and one delivery.
            QVERIFY(f.logs.contains(QStringLiteral("MAC-DICTATE focus failed, dictating unfiltered")));
            QCOMPARE(f.requestsTo(QStringLiteral("/dictate")).size(), 1);
            QCOMPARE(f.text->delivered.size(), 1);
            QCOMPARE(f.history.rounds.first().outputText, QStringLiteral("没过滤的"));
        }
        QVERIFY(f.leftoverRecordings().isEmpty());
    }
};

VELOR_TEST(UploadFailureTest)

#include "UploadFailureTest.moc"
