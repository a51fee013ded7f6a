/*
 * Feeds scripted server-sent event streams to SSEEventCollector and checks which callbacks run, in
 * what order, and which single outcome ends the attempt. Most tests go through collect(), which
 * hands the collector a response head, then the body in one or more pieces, then the end of the
 * transfer, and gathers everything observable in a Run. Outcomes are compared as the text that
 * describe() makes of them, so one line covers all fields of an answer. Further tests cover the
 * records kept for the retry gates, the size bound per event and the text built from variants.
 */
#include "backend/SSEEventCollector.h"
#include "backend/TransportError.h"

#include "backend/StreamTestSupport.h"
#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QtTest>

using namespace StreamTestSupport;

// The optional and enum types appear as test columns, which travel through QVariant and need this
// declaration.
Q_DECLARE_METATYPE(std::optional<StreamTransportError>)
Q_DECLARE_METATYPE(AppLanguage)
Q_DECLARE_METATYPE(std::optional<StreamTransportFailure>)

namespace {

// Everything one attempt leaves behind, so a test can compare it after the collector itself is
// gone.
struct Run {
    QStringList calls; // "<callback>:<value>" in the order they were made
    // The final outcome as text, for example "answer text=x hud=0"; it stays empty if the
    // collector did not finish.
    QString outcome;
    // Filled in only when the outcome is an answer; a screen request or a failure leaves it empty.
    std::optional<AskResult> result;
    // Must end at 1: a second finish would report the same attempt twice.
    int finishCalls = 0;
    // Set for an answer refused before any stream began, such as a 429, with the status, body and
    // Retry-After that the busy gate needs.
    std::optional<StreamRejection> rejection;
    std::optional<StreamTransportFailure> transport;
};

// The callbacks keep a reference to the list, so it has to outlive them. Without withOptional the
// mode, HUD and hint callbacks stay unset, as with a caller that has no use for them.
AskStreamCallbacks recordingCallbacks(QStringList &calls, bool withOptional = true)
{
    AskStreamCallbacks callbacks;
    callbacks.onTranscription = [&calls](const QString &v) { calls << QStringLiteral("transcription:") + v; };
    callbacks.onTaskLabel = [&calls](const QString &v) { calls << QStringLiteral("taskLabel:") + v; };
    callbacks.onEffortDecided = [&calls](const QString &v) { calls << QStringLiteral("effort:") + v; };
    callbacks.onAnswerChunk = [&calls](const QString &v) { calls << QStringLiteral("chunk:") + v; };
    if (withOptional) {
        callbacks.onMode = [&calls](const QString &v) { calls << QStringLiteral("mode:") + v; };
        callbacks.onPresentInHud = [&calls](bool v) { calls << QStringLiteral("hud:%1").arg(int(v)); };
        callbacks.onHint = [&calls](const QString &v) { calls << QStringLiteral("hint:") + v; };
    }
    return callbacks;
}

Run collect(const std::optional<HTTPResponse> &head, const QByteArray &body,
            const std::optional<StreamTransportError> &error = std::nullopt, const QList<qsizetype> &cuts = {},
            bool withOptional = true)
{
    // Declared before the collector, whose callbacks write into it, so it is destroyed after the
    // collector.
    Run run;
    SSEEventCollector collector(recordingCallbacks(run.calls, withOptional));
    // Set before any data is fed, because the outcome may be decided while the body is still
    // arriving, for example at an oversized event.
    collector.onFinish = [&run](const SSEEventCollector::Outcome &outcome) {
        run.outcome = describe(outcome);
        if (const auto *result = std::get_if<AskResult>(&outcome))
            run.result = *result;
        ++run.finishCalls;
    };
    // The head goes first: its status decides whether the body is read as events or kept as an
    // error body.
    collector.receiveResponse(head);
    feed(collector, body, cuts, error);
    // Both records are read after the end of the transfer, when the attempt can no longer change
    // them.
    run.rejection = collector.rejectedBeforeStream();
    run.transport = collector.transportFailure();
    return run;
}

// The plain case: status 200, the body in one piece and a normal end.
Run collectStream(const QByteArray &body)
{
    return collect(response(200), body);
}

// The outcome of a stream that ends normally but brought no usable answer, chunk, variants, screen
// request or error.
const QString kNoAnswer = QStringLiteral("incomplete SSE stream ended without answer or error event");

// A whole answer as the backend streams it, with multi-byte text, CR LF line ends, a comment, a
// block that is not UTF-8 and the answer as a last block without the closing blank line.
const QByteArray kFixture = QByteArray(
    "event: transcription\ndata: {\"text\":\"明天天气怎么样\",\"taskLabel\":\"天气\",\"mode\":\"single\",\"presentInHud\":true}\n\n"
    ": ping\n\n"
    "event: effort_decided\r\ndata: {\"effort\":\"low\"}\r\n\n"
    "event: search_status\ndata: {\"label\":\"  搜索中… \"}\n\n"
    "event: answer_chunk\ndata: {\"delta\":\"晴，\"}\n\n"
    "event: answer_chunk\ndata: {\"delta\":\"\xF0\x9F\x8C\"}\n\n"
    "event: answer_chunk\ndata: {\"delta\":\"25°C 🌤️\"}\n\n"
    "event: hint\ndata: {\"text\":\"带伞\"}\n\n"
    "event: answer\ndata: {\"text\":\"晴，25°C 🌤️\",\"webSearchCalls\":1,\"totalMs\":900,\"kbSources\":[{\"itemId\":\"k\",\"title\":\"T\"}]}");

} // namespace

// The table tests state the rules for single events and for the precedence of outcomes; the tests
// after them vary how the bytes arrive, how large an event is and which language is set.
class SSEEventCollectorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What each event changes and whom it calls.
    void events_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("outcome");
        // Appended to many rows so that the stream ends in an answer. An event that was ignored
        // then shows as "text=x" with nothing added, instead of ending in the no-answer failure.
        const QByteArray chunk = sse({{"answer_chunk", R"({"delta":"x"})"}});

        // A transcription without mode and presentInHud reports the defaults single and false to
        // the callbacks, and the answer carries them too.
        QTest::newRow("transcription with defaults")
            << sse({{"transcription", R"({"text":"q"})"}}) + chunk
            << QStringList{"transcription:q", "mode:single", "hud:0", "chunk:x"}
            << "answer text=x transcription=q mode=single hud=0";
        // The label is announced before the transcription, although the text comes first in the
        // payload.
        QTest::newRow("transcription in full")
            << sse({{"transcription", R"({"text":"q","taskLabel":"翻译","mode":"card","presentInHud":true})"}}) + chunk
            << QStringList{"taskLabel:翻译", "transcription:q", "mode:card", "hud:1", "chunk:x"}
            << "answer text=x transcription=q taskLabel=翻译 mode=card hud=1";
        // Each transcription replaces the one before it as a whole. The second has no label, so
        // "L" vanishes from the answer, and no callback announces that.
        QTest::newRow("second transcription clears the label")
            << sse({{"transcription", R"({"text":"a","taskLabel":"L"})"}, {"transcription", R"({"text":"b"})"}}) + chunk
            << QStringList{"taskLabel:L", "transcription:a", "mode:single", "hud:0", "transcription:b", "mode:single", "hud:0", "chunk:x"}
            << "answer text=x transcription=b mode=single hud=0";
        // The text is required; without it the whole event is dropped, including the label it
        // brought.
        QTest::newRow("transcription without text has no effect")
            << sse({{"transcription", R"({"taskLabel":"L"})"}}) + chunk << QStringList{"chunk:x"} << "answer text=x hud=0";
        // A field of the wrong type drops the whole event as well: the number 1 is not taken for
        // true, and the valid text is lost with it.
        QTest::newRow("presentInHud must be a Boolean")
            << sse({{"transcription", R"({"text":"q","presentInHud":1})"}}) + chunk << QStringList{"chunk:x"} << "answer text=x hud=0";
        QTest::newRow("effort") << sse({{"effort_decided", R"({"effort":"high"})"}}) + chunk
                                << QStringList{"effort:high", "chunk:x"} << "answer text=x hud=0 effort=high";
        // The effort is matched exactly, so "High" is treated like an unknown value and ignored.
        QTest::newRow("effort in capitals") << sse({{"effort_decided", R"({"effort":"High"})"}}) + chunk
                                            << QStringList{"chunk:x"} << "answer text=x hud=0";
        QTest::newRow("unknown effort") << sse({{"effort_decided", R"({"effort":"extreme"})"}}) + chunk
                                        << QStringList{"chunk:x"} << "answer text=x hud=0";
        QTest::newRow("empty chunk") << sse({{"answer_chunk", R"({"delta":""})"}}) + chunk << QStringList{"chunk:x"}
                                     << "answer text=x hud=0";
        // Chunks are parts of a running text, so their spaces and line breaks must survive;
        // trimming would glue words together.
        QTest::newRow("chunks joined exactly")
            << sse({{"answer_chunk", R"({"delta":" a "})"}, {"answer_chunk", R"({"delta":"b\n"})"}})
            << QStringList{"chunk: a ", "chunk:b\n"} << "answer text= a b\n hud=0";
        // A search status goes through the label callback for display only. The answer keeps "L"
        // from the transcription.
        QTest::newRow("search status trimmed, label unchanged")
            << sse({{"transcription", R"({"text":"q","taskLabel":"L"})"}, {"search_status", R"({"label":" 搜索 "})"}}) + chunk
            << QStringList{"taskLabel:L", "transcription:q", "mode:single", "hud:0", "taskLabel:搜索", "chunk:x"}
            << "answer text=x transcription=q taskLabel=L mode=single hud=0";
        QTest::newRow("blank search status") << sse({{"search_status", R"({"label":"   "})"}}) + chunk << QStringList{"chunk:x"}
                                             << "answer text=x hud=0";
        QTest::newRow("hint") << sse({{"hint", R"({"text":"h"})"}}) + chunk << QStringList{"hint:h", "chunk:x"}
                              << "answer text=x hint=h hud=0";
        QTest::newRow("empty hint") << sse({{"hint", R"({"text":""})"}}) + chunk << QStringList{"chunk:x"} << "answer text=x hud=0";
        // The timing is printed as transcribeMs, respondMs, webSearchCalls and totalMs, hence
        // 1/2/3/4. With no transcription there is no mode, but hud is still shown as 0.
        QTest::newRow("answer alone")
            << sse({{"answer", R"({"text":"A","transcribeMs":1,"respondMs":2,"webSearchCalls":3,"totalMs":4,"snippetName":"s"})"}})
            << QStringList{} << "answer text=A timing=1/2/3/4 hud=0 snippet=s";
        // Sources are filtered one by one: the blank title is dropped and "K" stays, so two
        // sources sent give kb=1.
        QTest::newRow("answer with calendar events and sources")
            << sse({{"answer", R"({"text":"A","calendarEvents":[{"title":"t","start":"s","end":"e"}],"kbSources":[{"title":"K"},{"title":" "}]})"}})
            << QStringList{} << "answer text=A hud=0 events=1 kb=1";
        // Calendar events are stricter than sources: one without start and end makes the whole
        // answer undecodable, and the stream ends as if none had come.
        QTest::newRow("one bad calendar event drops the answer")
            << sse({{"answer", R"({"text":"A","calendarEvents":[{"title":"t"}]})"}}) << QStringList{} << kNoAnswer;
        // The answer payload holds only its text; question, label, hint, mode and effort come from
        // the events received before it.
        QTest::newRow("answer merges what the stream said")
            << sse({{"transcription", R"({"text":"q","taskLabel":"L"})"}, {"effort_decided", R"({"effort":"low"})"},
                    {"hint", R"({"text":"h"})"}, {"answer", R"({"text":"A"})"}})
            << QStringList{"taskLabel:L", "transcription:q", "mode:single", "hud:0", "effort:low", "hint:h"}
            << "answer text=A transcription=q taskLabel=L hint=h mode=single hud=0 effort=low";
        // The answer is put together at the moment its event arrives. Later events still reach the
        // callbacks but no longer change the result.
        QTest::newRow("what comes after the answer is not in it")
            << sse({{"answer", R"({"text":"A"})"}, {"transcription", R"({"text":"q"})"}, {"hint", R"({"text":"h"})"}})
            << QStringList{"transcription:q", "mode:single", "hud:0", "hint:h"} << "answer text=A hud=0";
        QTest::newRow("answer wins over chunks")
            << sse({{"answer_chunk", R"({"delta":"part"})"}, {"answer", R"({"text":"A"})"}}) << QStringList{"chunk:part"}
            << "answer text=A hud=0";
        // A blank text does not wipe out the variants shown as the answer; only the other values
        // are taken over, here totalMs 7. The mode falls back to variants because no transcription
        // named one.
        QTest::newRow("blank answer keeps the variants and takes the timing")
            << sse({{"variants", R"({"variants":[{"label":"a","text":"1"},{"label":"b","text":"2"}]})"}}) + sse({{"answer", R"({"text":" ","totalMs":7})"}})
            << QStringList{} << "answer text=1. a：1\n2. b：2 timing=0/0/0/7 mode=variants hud=0 variants=2";
        // An answer with real text drops the variants altogether, along with their mode.
        QTest::newRow("answer with text replaces the variants")
            << sse({{"variants", R"({"variants":[{"label":"a","text":"1"}]})"}, {"answer", R"({"text":"A"})"}})
            << QStringList{} << "answer text=A hud=0";
        QTest::newRow("empty variants have no effect") << sse({{"variants", R"({"variants":[]})"}}) << QStringList{} << kNoAnswer;
        // With a blank label the line is just number and trimmed text, "1. t", and the mode given
        // by the transcription wins over the fallback.
        QTest::newRow("variants take the stream's mode")
            << sse({{"transcription", R"({"text":"q","mode":"rewrite"})"}, {"variants", R"({"variants":[{"label":"","text":" t "}]})"}})
            << QStringList{"transcription:q", "mode:rewrite", "hud:0"} << "answer text=1. t transcription=q mode=rewrite hud=0 variants=1";
        // An unknown event name, a payload that is not JSON, an array where an object belongs and
        // an empty event name are each skipped without ending the stream.
        QTest::newRow("unknown events and undecodable payloads")
            << sse({{"progress", R"({"delta":"x"})"}, {"answer", "not json"}, {"answer_chunk", "[1]"}, {"", R"({"text":"x"})"}})
            << QStringList{} << kNoAnswer;
    }

    void events()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, calls);
        QFETCH(QString, outcome);
        // The separator in variant lines depends on the interface language; the expected texts use
        // the full-width colon of Chinese.
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        const Run run = collectStream(body);
        QCOMPARE(run.calls, calls);
        QCOMPARE(run.outcome, outcome);
        QCOMPARE(run.finishCalls, 1);
    }

    // Which outcome an attempt ends in, first row that applies.
    void outcomePrecedence_data()
    {
        // The number that starts each row name is the rank of the rule it tests; a lower number
        // wins.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<StreamTransportError>>("error");
        QTest::addColumn<QString>("expected");
        const std::optional<StreamTransportError> none;
        // Stands for a connection closed by the server, with no abort on the client's side.
        const std::optional<StreamTransportError> lost = StreamTransportError{
            QNetworkReply::RemoteHostClosedError, NetworkRetryPolicy::AbortReason::none, false, QStringLiteral("closed")};
        const QString error = QStringLiteral(R"({"status":401,"message":"who"})");
        const QByteArray answer = sse({{"answer", R"({"text":"A"})"}});
        const QByteArray chunks = sse({{"answer_chunk", R"({"delta":"c"})"}});
        const QByteArray screen = sse({{"need_screen", "{}"}});

        // Even an error event, a screen request and a complete answer, all received in full, lose
        // to a broken transfer.
        QTest::newRow("1 transport error over everything")
            << 200 << sse({{"error", error}}) + screen + answer << lost << "transport connectionLost";
        // The order of arrival does not matter: the error comes last and still beats the answer
        // and the screen request before it.
        QTest::newRow("2 error over screen, answer and chunks")
            << 200 << chunks + answer + screen + sse({{"error", error}}) << none << "error status=401 code=- message=who";
        // An error event without usable fields does not count as an error, so the answer received
        // earlier stands.
        QTest::newRow("2 undecodable error dropped") << 200 << answer + sse({{"error", "{}"}}) << none << "answer text=A hud=0";
        QTest::newRow("3 refused request, body whole")
            << 403 << QByteArray(R"({"error":"x"})") << none << R"(http 403 lang=en body={"error":"x"})";
        // With a status other than success the body is kept as text. The event in it names 401,
        // but the outcome reports the real status 500.
        QTest::newRow("3 refused request's events are not read")
            << 500 << sse({{"error", error}}) << none << "http 500 lang=en body=" + QString::fromUtf8(sse({{"error", error}}));
        // A screen request wins whether it comes before an answer, as here, or after chunks, as in
        // the next row.
        QTest::newRow("4 screen request over answer") << 200 << screen + answer << none << "needsScreenCapture";
        QTest::newRow("4 screen request over chunks") << 200 << chunks + screen << none << "needsScreenCapture";
        QTest::newRow("5 answer over chunks") << 200 << chunks + answer << none << "answer text=A hud=0";
        // Without an answer event the joined chunks become the answer.
        QTest::newRow("6 chunks alone") << 200 << chunks << none << "answer text=c hud=0";
        QTest::newRow("7 nothing") << 200 << QByteArray(": only a comment\n\n") << none << kNoAnswer;
        // Valid JSON without event framing contains no event, so its text is not taken for an
        // answer.
        QTest::newRow("7 a plain JSON body") << 200 << QByteArray(R"({"text":"A"})") << none << kNoAnswer;
    }

    void outcomePrecedence()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(std::optional<StreamTransportError>, error);
        QFETCH(QString, expected);
        // All rows get the language header, but it shows only in the http outcomes; the spaces
        // around "en" are trimmed.
        const Run run = collect(response(status, {{"X-Velor-Message-Lang", " en "}}), body, error);
        QCOMPARE(run.outcome, expected);
        QCOMPARE(run.finishCalls, 1);
    }

    void destinationHeaderGoesIntoSuccessesOnly()
    {
        const HTTPResponse head = response(200, {{"X-Velor-Destination", "card"}});
        QCOMPARE(collect(head, sse({{"answer", R"({"text":"A"})"}})).outcome, QStringLiteral("answer text=A hud=0 destination=card"));
        // A screen request has no place for a destination. Its empty payload also shows that the
        // event name alone is enough.
        QCOMPARE(collect(head, sse({{"need_screen", ""}})).outcome, QStringLiteral("needsScreenCapture"));
    }

    void optionalCallbacksMayBeMissing()
    {
        const Run run = collect(response(200),
                                sse({{"transcription", R"({"text":"q"})"}, {"hint", R"({"text":"h"})"}, {"answer", R"({"text":"A"})"}}),
                                std::nullopt, {}, false);
        // The mode, HUD and hint events have no callback to call, but their values must still
        // arrive in the answer checked below.
        QCOMPARE(run.calls, QStringList{QStringLiteral("transcription:q")});
        QCOMPARE(run.outcome, QStringLiteral("answer text=A transcription=q hint=h mode=single hud=0"));
    }

    // Wherever the network cuts the stream, the same callbacks run in the same order and the same
    // outcome comes out.
    void everySplitPointGivesTheSameResult()
    {
        // Fed in one piece, this run is the reference for all the split ones. It is checked
        // against fixed values first, since otherwise every run could be wrong in the same way.
        const Run whole = collectStream(kFixture);
        // The block that is not UTF-8 leaves no chunk between the two good ones, and the CR LF
        // lines still give their effort.
        QCOMPARE(whole.calls, (QStringList{"taskLabel:天气", "transcription:明天天气怎么样", "mode:single", "hud:1", "effort:low",
                                           "taskLabel:搜索中…", "chunk:晴，", "chunk:25°C 🌤️", "hint:带伞"}));
        QCOMPARE(whole.outcome, QStringLiteral("answer text=晴，25°C 🌤️ transcription=明天天气怎么样 taskLabel=天气 hint=带伞 "
                                               "timing=0/0/1/900 mode=single hud=1 effort=low kb=1"));
        // Tries each first cut with a second cut 0 to 3 bytes behind it. This puts cuts inside
        // multi-byte characters, inside CR LF and between the two line ends of a separator, and
        // also produces empty pieces when both cuts coincide.
        for (qsizetype first = 0; first <= kFixture.size(); ++first) {
            for (qsizetype second = first; second <= std::min(kFixture.size(), first + 3); ++second) {
                const Run split = collect(response(200), kFixture, std::nullopt, {first, second});
                // A plain comparison here keeps the many passing runs cheap to read, and a failure
                // names the two cuts that caused it.
                if (split.calls != whole.calls || split.outcome != whole.outcome)
                    QFAIL(qPrintable(QStringLiteral("cuts at %1/%2: %3 | %4").arg(first).arg(second).arg(split.calls.join(u'|'), split.outcome)));
            }
        }
        // Cuts at 1 up to size minus 1 make every piece exactly one byte long, the extreme case
        // for buffering.
        QList<qsizetype> everyByte;
        for (qsizetype at = 1; at < kFixture.size(); ++at)
            everyByte << at;
        const Run bytewise = collect(response(200), kFixture, std::nullopt, everyByte);
        QCOMPARE(bytewise.calls, whole.calls);
        QCOMPARE(bytewise.outcome, whole.outcome);
    }

    void recordsForTheRetryGates()
    {
        const StreamTransportError lost{QNetworkReply::RemoteHostClosedError, NetworkRetryPolicy::AbortReason::none, false, {}};
        Run run = collect(response(200), sse({{"answer_chunk", R"({"delta":"a"})"}}), lost);
        // The flag records that an event had arrived. It is what blocks a retry, since the caller
        // has already seen part of an answer.
        QCOMPARE(run.transport, (StreamTransportFailure{NetworkRetryPolicy::Failure::connectionLost, true}));
        QVERIFY(!run.rejection);

        // Comments are not events: bytes did arrive, but nothing reached the caller, so the flag
        // stays false and a retry remains possible.
        run = collect(response(200), QByteArray(": comment only\n\n: another"), lost);
        QCOMPARE(run.transport, (StreamTransportFailure{NetworkRetryPolicy::Failure::connectionLost, false}));

        // A complete refusal is a rejection and not a transport failure. The body is kept as
        // received, so the gate can look for the code in it.
        run = collect(response(429, {{"Retry-After", "3"}}), R"({"error":{"code":"server_busy"}})");
        QCOMPARE(run.rejection, (StreamRejection{429, R"({"error":{"code":"server_busy"}})", QStringLiteral("3")}));
        QVERIFY(!run.transport);
    }

    // With a bound of 48 bytes per event: a body past it ends the attempt once, as a failure that
    // is not retried, whatever the end of the transfer says afterwards.
    void eventSizeBound_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("bytewise");
        QTest::addColumn<std::optional<StreamTransportError>>("end");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<std::optional<StreamTransportFailure>>("transport");
        const std::optional<StreamTransportError> none;
        // Used as the end of a transfer whose attempt has already failed, to show that it does not
        // replace the first failure.
        const std::optional<StreamTransportError> lost
            = StreamTransportError{QNetworkReply::RemoteHostClosedError, NetworkRetryPolicy::AbortReason::none, false, {}};
        const QByteArray small = sse({{"answer_chunk", R"({"delta":"a"})"}}); // 41 bytes with its separator
        const QByteArray atBound = sse({{"answer_chunk", R"({"delta":"abcdefghij"})"}}); // 48 before the separator
        const QByteArray overBound = sse({{"answer_chunk", R"({"delta":"abcdefghijk"})"}}); // 49
        const QByteArray answer = sse({{"answer", R"({"text":"ok"})"}});
        // The two failures differ only in the flag for events received before the oversized one.
        const std::optional<StreamTransportFailure> tooLarge = StreamTransportFailure{NetworkRetryPolicy::Failure::other, false};
        const std::optional<StreamTransportFailure> tooLargeAfterEvents = StreamTransportFailure{NetworkRetryPolicy::Failure::other, true};
        // Each case runs in both ways of delivery, because the bound must hold for a block that
        // arrives whole and for one that grows in the buffer.
        for (bool bytewise : {false, true}) {
            const char *how = bytewise ? "byte by byte" : "in one chunk";
            // Exactly 48 bytes are allowed, and the separator does not count towards them.
            QTest::addRow("at the bound, %s", how) << 200 << atBound + answer << bytewise << none
                                                   << QStringList{"chunk:abcdefghij"} << "answer text=ok hud=0"
                                                   << std::optional<StreamTransportFailure>();
            // The valid answer behind the oversized event is not read any more; otherwise the
            // outcome would be "answer text=ok".
            QTest::addRow("one byte over, %s", how) << 200 << overBound + answer << bytewise << none << QStringList{}
                                                    << "transport other" << tooLarge;
            // The two small events take 82 bytes together and pass, so the bound applies to each
            // event and not to the stream. The lost connection at the end does not turn the
            // failure into connectionLost.
            QTest::addRow("events before the oversized one, %s", how)
                << 200 << small + small + overBound + answer << bytewise << lost << QStringList{"chunk:a", "chunk:a"}
                << "transport other" << tooLargeAfterEvents;
            // This block has 71 bytes and no closing blank line, so the bound has to be checked on
            // unfinished data too.
            QTest::addRow("oversized last block without separator, %s", how)
                << 200 << small + "event: answer\ndata: {\"text\":\"" + QByteArray(40, 'x') + "\"}" << bytewise << none
                << QStringList{"chunk:a"} << "transport other" << tooLargeAfterEvents;
            // The error body has 72 bytes. The caller sees the too-large failure, while the record
            // for the gates says httpStatus, which they do not retry either.
            QTest::addRow("error body kept whole past the bound, %s", how)
                << 500 << QByteArray(R"({"error":")") + QByteArray(60, 'e') + "\"}" << bytewise << none << QStringList{}
                << "transport other"
                << std::optional(StreamTransportFailure{NetworkRetryPolicy::Failure::httpStatus, false}); // the gates see the status
            QTest::addRow("error body within the bound, %s", how)
                << 500 << QByteArray(R"({"error":"x"})") << bytewise << none << QStringList{}
                << R"(http 500 lang=- body={"error":"x"})" << std::optional<StreamTransportFailure>();
        }
    }

    void eventSizeBound()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, bytewise);
        QFETCH(std::optional<StreamTransportError>, end);
        QFETCH(QStringList, calls);
        QFETCH(QString, outcome);
        QFETCH(std::optional<StreamTransportFailure>, transport);
        // Has to be in place before collect() creates its collector and stay until the run is
        // over.
        const EventBoundScope bound(48);
        const Run run = collect(response(status), body, end, bytewise ? byteCuts(body) : QList<qsizetype>{});
        QCOMPARE(run.calls, calls);
        QCOMPARE(run.outcome, outcome);
        QCOMPARE(run.finishCalls, 1);
        // Compared before the values are looked at, so that a missing record fails here and is not
        // dereferenced below.
        QCOMPARE(run.transport.has_value(), transport.has_value());
        if (transport) {
            QCOMPARE(run.transport->failure, transport->failure);
            QCOMPARE(run.transport->receivedBody, transport->receivedBody);
            // An attempt leaves at most one of the two records in these rows, so the gates are not
            // given two reasons for the same failure.
            QVERIFY(!run.rejection);
        }
    }

    void tooLargeIsAnOrdinaryFailedRequestNotRetried()
    {
        // Follows the too-large error through the conversion used for stream failures, to check
        // that the retry policy and the user see it as intended.
        const StreamFailure failure = StreamFailure::transport(SSEStreamCollector::tooLargeError());
        QCOMPARE(failure.failure, NetworkRetryPolicy::Failure::other);
        // If other were ever added to the retryable failures, an oversized answer would be
        // requested again and fail in the same way.
        QVERIFY(!NetworkRetryPolicy::retryableFailures.contains(failure.failure));
        QCOMPARE(failure.backendError({}), BackendError::network(TransportError::kTooLargeText));
    }

    // The variant line's separator follows the interface language.
    void variantLines_data()
    {
        // Chinese and Japanese use the full-width colon without a space; English, Korean and
        // Vietnamese use a colon and a space.
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expected");
        QTest::newRow("simplified Chinese") << AppLanguage::simplifiedChinese << "A" << "1. A：B";
        QTest::newRow("traditional Chinese") << AppLanguage::traditionalChinese << "A" << "1. A：B";
        QTest::newRow("Japanese") << AppLanguage::japanese << "A" << "1. A：B";
        QTest::newRow("English") << AppLanguage::english << "A" << "1. A: B";
        // The spaces around the label must go, or the line would read "1.  A : B".
        QTest::newRow("Korean") << AppLanguage::korean << " A " << "1. A: B";
        QTest::newRow("Vietnamese") << AppLanguage::vietnamese << "A" << "1. A: B";
        // A label of spaces only is left out together with its separator.
        QTest::newRow("blank label") << AppLanguage::english << "  " << "1. B";
    }

    void variantLines()
    {
        QFETCH(AppLanguage, language);
        QFETCH(QString, label);
        QFETCH(QString, expected);
        TestHelpers::L10nScope scope(language);
        // The index starts at 0 and is shown from 1. The text carries a line break and spaces that
        // must be trimmed, because each variant takes a single line.
        QCOMPARE(variantLine(0, label, QStringLiteral("\n B ")), expected);
    }

    void variantsTextHasThreeLinesAndKeepsAllVariants()
    {
        TestHelpers::L10nScope english(AppLanguage::english);
        QList<Variant> five;
        for (int i = 1; i <= 5; ++i)
            five.append(Variant{QStringLiteral("L%1").arg(i), QStringLiteral("t%1").arg(i)});
        // The text stops after three lines without any sign that more variants exist.
        QCOMPARE(variantsText(five), QStringLiteral("1. L1: t1\n2. L2: t2\n3. L3: t3"));
        QString json = QStringLiteral(R"({"variants":[)");
        // Builds the five variants as JSON, with a comma after each but the last, so that they
        // match the list above.
        for (int i = 1; i <= 5; ++i)
            json += QStringLiteral(R"({"label":"L%1","text":"t%1"}%2)").arg(i).arg(i < 5 ? "," : "");
        json += QStringLiteral("]}");
        const Run run = collectStream(sse({{"variants", json}}));
        // Variants without an answer event still finish as an answer, so run.result is set. The
        // structured list keeps all five even though the text shows three.
        QCOMPARE(run.result->variants, std::optional(five));
        QCOMPARE(run.result->text, QStringLiteral("1. L1: t1\n2. L2: t2\n3. L3: t3"));
    }

    void withRequestIdChangesOnlyTheId()
    {
        AskResult result;
        result.text = QStringLiteral("A");
        result.requestId = QStringLiteral("FROM-STREAM");
        result.destination = QStringLiteral("card");
        // The id from the stream is replaced by the given one in a copy; the original stays as it
        // was.
        AskResult stamped = result.withRequestId(QStringLiteral("MINE"));
        QCOMPARE(stamped.requestId, std::optional(QStringLiteral("MINE")));
        // Putting the old id back lets one comparison of the whole objects prove that no other
        // compared field was changed or lost.
        stamped.requestId = result.requestId;
        QCOMPARE(stamped, result);
    }
};

// Registers the class with the test runner; the generated .moc must follow the class definition
// because it implements the meta-object code for it.
VELOR_TEST(SSEEventCollectorTest)
#include "SSEEventCollectorTest.moc"
