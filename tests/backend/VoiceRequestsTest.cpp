/*
 * Runs dictation, questions and selection translation through a real BackendClient against a local
 * fake server. Each test scripts the server's answers, starts a client call, and then checks both
 * the result or error and the requests the server recorded. The server is shared by the whole run,
 * while preferences, keychain, home directory and recording are made anew for each test. Tests of
 * delays and deadlines swap in a fake clock and wait for a log line or a recorded request before
 * they advance it, so that the timer in question already exists.
 */
#include "backend/BackendClient.h"
#include "backend/TransportError.h"
#include "backend/VoiceAnswerLimits.h"

#include "account/SessionTokenStore.h"

#include "core/Json.h"
#include "network/SessionKeychain.h"
#include "network/SharedURLSession.h"
#include "network/SyncVersions.h"

#include "BackendTestSupport.h"
#include "backend/StreamTestSupport.h"
#include "fakes/FakeKeychain.h"
#include "fakes/FakeTime.h"
#include "support/FakeBackend.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include "platform/files/StandardLocations.h"
#include "platform/time/Clock.h"
#include "platform/preferences/Preferences.h"

#include <QDir>

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

using BackendTestSupport::describe;
using BackendTestSupport::thrown;
using NetworkRetryPolicy::Failure;
using namespace std::chrono_literals;

// Needed for the table columns of the deadline and oversized-answer tests.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(Json::Value)

namespace {

// The fixed token makeClient() hands out; it shows up as "Bearer test-token" on the wire, and the
// speaker focus test derives its matching account key from it.
const QString kToken = QStringLiteral("test-token");
// An upper-case UUID in 8-4-4-4-12 form. It serves for the request id and for the part of the
// multipart boundary after its prefix.
const QRegularExpression kRequestId(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));

// Turns name and data pairs into the array the fake backend plays as server-sent events, in the
// order given.
Json::Value events(std::initializer_list<std::pair<const char *, Json::Value>> list)
{
    Json::Value array = Json::Value::array();
    for (const auto &[name, data] : list)
        array.push_back({{"event", name}, {"data", data}});
    return array;
}

// A stream whose connection breaks after its head and three bytes: no event has arrived.
Json::Value brokenStream()
{
    // The three bytes are "eve", not even a whole field name. The full body would be a valid
    // result, so the cut alone makes the request fail.
    return {{"body", "event: result\ndata: {\"text\":\"x\"}\n\n"}, {"contentType", "text/event-stream"}, {"truncate", 3}};
}

// Takes everything after "boundary=", which is 9 characters long. This relies on the boundary
// being the last parameter of the header and standing without quotes.
QString boundaryOf(const FakeBackend::Request &request)
{
    const QString type = request.headers.value(QStringLiteral("content-type"));
    return type.mid(type.indexOf(QLatin1String("boundary=")) + 9);
}

} // namespace

// The voice requests end to end against the fake backend: what goes on the wire (read back by the
// server's own multipart parser), retries with the same bytes and id, the deadline, the screen
// request's second run and the selection translation.
class VoiceRequestsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    // From here on the members belong to a single test: init() makes them and cleanup() drops
    // them. The backend above lives from initTestCase() to cleanupTestCase().
    std::unique_ptr<TestHelpers::TemporaryHome> m_home;
    std::unique_ptr<Preferences> m_standard;
    std::unique_ptr<Preferences> m_group;
    std::unique_ptr<FakeKeychainScope> m_keychain;
    QString m_recording;

    // The client asks for the address and token through callbacks. The first one captures this
    // test object, so a client must not outlive it.
    std::unique_ptr<BackendClient> makeClient()
    {
        return std::make_unique<BackendClient>([this] { return m_backend->baseUrl(); }, [] { return kToken; },
                                                  SharedURLSession::shared());
    }

    // The defaults reappear on the wire: 1500 as the duration_ms part and "Velor" as the
    // dictionary in the context part. The deadline test passes other durations, or none.
    DictateRequest dictation(std::optional<qint64> durationMs = 1500)
    {
        DictateRequest request;
        request.audioURL = QUrl::fromLocalFile(m_recording);
        request.durationMs = durationMs;
        request.dictionary = {QStringLiteral("Velor")};
        return request;
    }

    // A streaming question with callbacks that do nothing, so a test replaces just the ones it
    // watches. captureScreen stays unset on purpose: setting it changes the request itself, as it
    // adds the canCaptureScreen part.
    AskRequest question()
    {
        AskRequest request;
        request.audioURL = QUrl::fromLocalFile(m_recording);
        request.durationMs = 2000;
        request.contextBefore = QStringLiteral("before");
        request.callbacks.onTranscription = [](const QString &) {};
        request.callbacks.onTaskLabel = [](const QString &) {};
        request.callbacks.onEffortDecided = [](const QString &) {};
        request.callbacks.onAnswerChunk = [](const QString &) {};
        return request;
    }

private Q_SLOTS:
    // One server process serves all tests. Skipping here makes QtTest skip every test of the
    // class, so a machine without the Python package reports a skip and not a row of failures.
    void initTestCase()
    {
        m_backend = std::make_unique<FakeBackend>();
        if (!m_backend->isRunning())
            QSKIP("the fake backend did not start (python3-aiohttp missing?)");
    }
    void cleanupTestCase() { m_backend.reset(); }

    // Resetting the backend drops the answers and recorded requests of the test before; many tests
    // rely on this when they read requests().first() or expect an exact count. The home directory
    // has to exist before the recording's path is taken from it.
    void init()
    {
        m_backend->reset();
        m_home = std::make_unique<TestHelpers::TemporaryHome>();
        m_standard = Preferences::inMemory();
        m_group = Preferences::inMemory();
        Preferences::setStandard(m_standard.get());
        Preferences::setGroup(m_group.get());
        m_keychain = std::make_unique<FakeKeychainScope>();
        SyncVersions::reset();
        // An Opus packet stream as the recorder keeps it: uploaded as it is.
        m_recording = m_home->filePath(QStringLiteral("recording.opus"));
        QFile file(m_recording);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The length is spelled out because the data starts with a zero byte; without it
        // QByteArray would stop there and the file would be empty.
        file.write(QByteArray("\x00\x03OPU", 5));
    }

    // The global preference pointers are cleared before the objects they point to are destroyed,
    // as setStandard() and setGroup() were given plain pointers that m_standard and m_group own.
    void cleanup()
    {
        SyncVersions::reset();
        Preferences::setStandard(nullptr);
        Preferences::setGroup(nullptr);
        m_keychain.reset();
        m_standard.reset();
        m_group.reset();
        m_home.reset();
    }

    // --- Dictation ---------------------------------------------------------------------------------

    void dictationOnTheWire()
    {
        // The values are odd on purpose. "+120" has to read as 120, "x" is no number and counts as
        // 0, and the timing header that was not sent counts as 0 too, which gives {120, 0, 0}
        // below. The number 1 for notEdit has to read as true.
        m_backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"),
                           {{"json", {{"text", "你好"}, {"notEdit", 1}}}, {"headers", {{"x-asr-ms", "+120"}, {"x-total-ms", "x"}}}});
        auto client = makeClient();
        const BackendDictateResult result = TestHelpers::runTask(client->dictate(dictation()));

        const auto requests = m_backend->requests();
        QCOMPARE(requests.size(), 1);
        const FakeBackend::Request &sent = requests.first();
        QCOMPARE(sent.path, QStringLiteral("/dictate"));
        const QString id = sent.headers.value(QStringLiteral("x-request-id"));
        QVERIFY2(kRequestId.match(id).hasMatch(), qPrintable(id));
        QCOMPARE(sent.headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer test-token"));
        QVERIFY(sent.headers.contains(QStringLiteral("x-tz-offset")));
        QVERIFY(sent.headers.value(QStringLiteral("x-velor-client")).startsWith(QLatin1String("mac/")));
        // Without an onChunk callback the client must not ask for an event stream; leaving the
        // header out or sending another value are both fine.
        QVERIFY(!sent.headers.contains(QStringLiteral("accept")) || sent.headers.value(QStringLiteral("accept")) != QLatin1String("text/event-stream"));
        QVERIFY(boundaryOf(sent).startsWith(QLatin1String("Boundary-")));
        // Skips the 9 characters of "Boundary-"; the rest is a UUID of its own and, as the next
        // check shows, not the request id used again.
        QVERIFY(kRequestId.match(boundaryOf(sent).mid(9)).hasMatch());
        QVERIFY(boundaryOf(sent).mid(9) != id);

        // The server's own parser reads every part.
        QCOMPARE(sent.partDefects, 0);
        QCOMPARE(sent.parts.size(), 3);
        QCOMPARE(sent.parts[0].name, QStringLiteral("context"));
        QCOMPARE(sent.parts[0].contentType, std::optional<QString>(QStringLiteral("application/json")));
        // dictation() sets no locale, so the "zh-CN" here is a default and not something this test
        // passed in.
        QCOMPARE(sent.parts[0].content, QByteArray(R"({"dictionary":["Velor"],"locale":"zh-CN"})"));
        QCOMPARE(sent.parts[1].name, QStringLiteral("duration_ms"));
        QCOMPARE(sent.parts[1].content, QByteArray("1500"));
        QCOMPARE(sent.parts[2].name, QStringLiteral("audio"));
        QCOMPARE(sent.parts[2].filename, std::optional<QString>(QStringLiteral("clip.opus")));
        QCOMPARE(sent.parts[2].contentType, std::optional<QString>(QStringLiteral("audio/opus")));
        QCOMPARE(sent.parts[2].content, QByteArray("\x00\x03OPU", 5));

        QCOMPARE(result.text, QStringLiteral("你好"));
        QCOMPARE(result.requestId, std::optional(id)); // the answer named none
        QCOMPARE(result.timing, (DictateTiming{120, 0, 0}));
        QVERIFY(result.notEdit);
        QVERIFY(!result.truncated);
    }

    // The audio URL names a file that does not exist, so the call can succeed only if the file is
    // left alone. The transcript goes out as a device_transcript part in place of the audio. The
    // answer also names a request id, "SRV", and for a dictation that one wins over the id the
    // client sent.
    void deviceTranscriptNeverOpensTheRecording()
    {
        m_backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"json", {{"text", "ok"}, {"requestId", "SRV"}}}});
        auto client = makeClient();
        DictateRequest request = dictation();
        request.audioURL = QUrl::fromLocalFile(m_home->filePath(QStringLiteral("missing.wav")));
        request.deviceTranscript = DictateUploadForm::DeviceTranscript{QStringLiteral("zh-CN"), QStringLiteral("本地")};
        const BackendDictateResult result = TestHelpers::runTask(client->dictate(request));
        QCOMPARE(result.requestId, std::optional<QString>(QStringLiteral("SRV")));
        const FakeBackend::Request sent = m_backend->requests().first();
        QVERIFY(!sent.part(QStringLiteral("audio")));
        QCOMPARE(sent.part(QStringLiteral("device_transcript"))->content, QStringLiteral(R"({"locale":"zh-CN","text":"本地"})").toUtf8());
    }

    void speakerFocusOfAnotherAccountSendsNothing()
    {
        auto client = makeClient();
        DictateRequest request = dictation();
        // The recording does not exist here either. Getting CancelledError and not an error about
        // the file shows that the account is compared before the audio matters.
        request.audioURL = QUrl::fromLocalFile(m_home->filePath(QStringLiteral("missing.wav")));
        request.speakerFocusAccount = QStringLiteral("velor-user:someone-else");
        QVERIFY(thrown<CancelledError>(client->dictate(request)));
        QVERIFY(m_backend->requests().isEmpty());

        // The token's own account goes out, as "speakerFocus": 1.
        request = dictation();
        // The key is derived from the same token makeClient() sends, so the accounts match and the
        // request goes out.
        request.speakerFocusAccount = SessionKeychain::accountKey(kToken);
        (void)TestHelpers::runTask(client->dictate(request));
        QVERIFY(m_backend->requests().first().part(QStringLiteral("context"))->content.contains(R"("speakerFocus":1)"));
    }

    void refusedDictationIsMapped()
    {
        // A 201 counts as a refusal even though it is a 2xx status: the error is of kind other and
        // keeps 201 as its number.
        m_backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"),
                           {{"status", 201}, {"json", {{"error", {{"code", "x"}, {"message", "请求有误"}}}}}});
        auto client = makeClient();
        const auto error = thrown<BackendError>(client->dictate(dictation()));
        QVERIFY(error);
        QCOMPARE(error->kind(), BackendError::Kind::other);
        QCOMPARE(error->number(), 201);
    }

    // A busy server is asked again once, after the delay it names, with the very same bytes and id.
    void busyServerThenSuccessResendsIdenticalBytes()
    {
        // From here on client timers run on fake time, so the two seconds of waiting cost no real
        // time.
        FakeTimeScope time;
        TestHelpers::LogCapture log;
        // script() queues answers that are used up one by one, while respond() sets one answer
        // that serves every request to the path.
        m_backend->script(QStringLiteral("POST"), QStringLiteral("/dictate"),
                          Json::Value::array({{{"status", 429}, {"json", {{"error", "server_busy"}}}, {"headers", {{"Retry-After", "2"}}}},
                                              {{"json", {{"text", "第二次"}}}}}));
        auto client = makeClient();
        QCoro::Task<BackendDictateResult> task = client->dictate(dictation());
        // The log line says that the first answer was handled and the wait has begun. Advancing
        // the clock before that would not count towards the delay. The 2 in Retry-After has become
        // 2000 ms.
        QTRY_VERIFY(log.contains(QStringLiteral("MAC-NET dictate retry reason=serverBusy delayMs=2000")));
        // 1999 ms is one short of the delay, so there is still a single request; the next
        // millisecond completes it.
        time.advance(1999ms);
        QCOMPARE(m_backend->requests().size(), 1);
        time.advance(1ms);
        const BackendDictateResult result = TestHelpers::runTask(std::move(task));
        QCOMPARE(result.text, QStringLiteral("第二次"));

        const auto requests = m_backend->requests();
        QCOMPARE(requests.size(), 2);
        // Equal bodies also mean an equal boundary, since the boundary is part of the body. The
        // retry sends the stored form again and does not build a new one.
        QCOMPARE(requests[1].body, requests[0].body);
        QCOMPARE(requests[1].headers.value(QStringLiteral("x-request-id")), requests[0].headers.value(QStringLiteral("x-request-id")));
        QCOMPARE(requests[1].headers.value(QStringLiteral("content-type")), requests[0].headers.value(QStringLiteral("content-type")));
        // The answer names no id, so the result carries the one that both requests shared.
        QCOMPARE(result.requestId, std::optional(requests[0].headers.value(QStringLiteral("x-request-id"))));
    }

    void secondBusyAnswerIsReported()
    {
        FakeTimeScope time;
        TestHelpers::LogCapture log;
        // Here the error is an object with a code, while the test above sends a plain string; both
        // are recognised as a busy server. respond() gives the same answer to the retry.
        m_backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"),
                           {{"status", 429}, {"json", {{"error", {{"code", "server_busy"}, {"message", "忙"}}}}}});
        auto client = makeClient();
        QCoro::Task<BackendDictateResult> task = client->dictate(dictation());
        // With no Retry-After header the delay falls back to 1000 ms.
        QTRY_VERIFY(log.contains(QStringLiteral("reason=serverBusy delayMs=1000")));
        time.advance(1000ms);
        const auto error = thrown<BackendError>(std::move(task));
        QVERIFY(error);
        QCOMPARE(error->kind(), BackendError::Kind::other);
        QCOMPARE(error->number(), 429);
        // One request and one retry: the second busy answer goes to the caller with its status
        // 429.
        QCOMPARE(m_backend->requests().size(), 2);
    }

    // The deadline grows with the recording: none, 0 or negative 60 s; 30 s of speech 75 s; eight
    // minutes and more 300 s.
    void dictationDeadline_data()
    {
        QTest::addColumn<std::optional<qint64>>("durationMs");
        QTest::addColumn<int>("seconds");
        QTest::newRow("none") << std::optional<qint64>() << 60;
        QTest::newRow("zero") << std::optional<qint64>(0) << 60;
        QTest::newRow("negative") << std::optional<qint64>(-3000) << 60;
        // The rows fit 60 s plus half the length of the recording: 30 s gives 60 + 15 = 75, and
        // 480 s gives 60 + 240 = 300, which is exactly where the upper limit is reached.
        QTest::newRow("30 s") << std::optional<qint64>(30'000) << 75;
        QTest::newRow("8 min") << std::optional<qint64>(480'000) << 300;
    }

    void dictationDeadline()
    {
        QFETCH(std::optional<qint64>, durationMs);
        QFETCH(int, seconds);
        FakeTimeScope time;
        TestHelpers::LogCapture log;
        // The server never answers, so the deadline is the one thing that can end the request.
        m_backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"), {{"silence", true}});
        auto client = makeClient();
        QCoro::Task<BackendDictateResult> task = client->dictate(dictation(durationMs));
        QTRY_COMPARE(m_backend->requests().size(), 1);
        // One millisecond before the deadline: for 60 s that is 59,999 ms. The wait above made
        // sure the request was under way before the clock moved.
        time.advance(std::chrono::milliseconds(seconds * 1000 - 1));
        // Gives a deadline that fired too early the chance to finish the task, so that the check
        // below would notice it.
        TestHelpers::processEvents();
        QVERIFY(!task.isReady());
        time.advance(1ms);
        const auto error = thrown<BackendError>(std::move(task));
        QVERIFY(error);
        // Running out of time must look like a connection problem with the reason timedOut, not
        // like a cancel, although the client itself ends the transfer.
        QCOMPARE(error->kind(), BackendError::Kind::connectivity);
        QCOMPARE(error->failure(), Failure::timedOut);
        QVERIFY(log.contains(QStringLiteral("MAC-NET dictate deadline %1s reached → timeout").arg(seconds)));
    }

    void streamedDictation()
    {
        // The cuts at bytes 5, 31 and 32 do not follow the borders between events, and one piece
        // is a single byte. The client has to join the pieces before it reads an event.
        m_backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"),
                           {{"events", events({{"chunk", {{"delta", "你"}}}, {"chunk", {{"delta", "好"}}},
                                               {"result", {{"text", "你好"}, {"asrMs", 10}}}})},
                            {"splitAt", {5, 31, 32}}});
        auto client = makeClient();
        QStringList chunks;
        DictateRequest request = dictation();
        request.onChunk = [&chunks](const QString &delta) { chunks << delta; };
        const BackendDictateResult result = TestHelpers::runTask(client->dictate(request));
        QCOMPARE(chunks, (QStringList{QStringLiteral("你"), QStringLiteral("好")}));
        QCOMPARE(result.text, QStringLiteral("你好"));
        // For a stream the timing comes from the result event; no timing headers are sent here.
        QCOMPARE(result.timing.asrMs, 10);
        const FakeBackend::Request sent = m_backend->requests().first();
        // Setting onChunk changes the request in two places: the accept header and an extra
        // "stream" part. dictationOnTheWire() shows the plain form.
        QCOMPARE(sent.headers.value(QStringLiteral("accept")), QStringLiteral("text/event-stream"));
        QCOMPARE(sent.part(QStringLiteral("stream"))->content, QByteArray("true"));
        QCOMPARE(result.requestId, std::optional(sent.headers.value(QStringLiteral("x-request-id"))));
    }

    // Partial text already went to the caller: a stream cut after its first event is not sent again.
    void streamDroppedAfterTheFirstEventIsNotRetried()
    {
        // The server would have a complete result to send, but drops the connection after the
        // first chunk.
        m_backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"),
                           {{"events", events({{"chunk", {{"delta", "你"}}}, {"result", {{"text", "你好"}}}})}, {"dropAfterChunks", 1}});
        auto client = makeClient();
        QStringList chunks;
        DictateRequest request = dictation();
        request.onChunk = [&chunks](const QString &delta) { chunks << delta; };
        const auto error = thrown<BackendError>(client->dictate(request));
        QVERIFY(error);
        QCOMPARE(chunks, QStringList{QStringLiteral("你")});
        // A second run would deliver the first chunk to the caller again, so the count has to stay
        // at one.
        QCOMPARE(m_backend->requests().size(), 1);
        // Qt may not report the cut; the stream then simply ended without its result.
        QVERIFY2((error->kind() == BackendError::Kind::connectivity && error->failure() == Failure::connectionLost)
                     || error->kind() == BackendError::Kind::network,
                 qPrintable(describe(*error)));
    }

    // An event past the collector's bound ends the dictation once, as a failed request: the chunk
    // before it was delivered, the transfer is stopped and nothing is sent again (the next answer
    // scripted would succeed).
    void oversizedEventEndsTheStreamWithoutRetry()
    {
        // Lowers the bound to 64 for this test. The object is named so that it lives to the end of
        // the test and the lower bound stays in force.
        const StreamTestSupport::EventBoundScope bound(64);
        TestHelpers::LogCapture log;
        // The first chunk fits within 64; the second carries 300 characters and cannot.
        const Json::Value oversized
            = events({{"chunk", {{"delta", "你"}}}, {"chunk", {{"delta", std::string(300, 'x')}}}, {"result", {{"text", "你好"}}}});
        // The pieces end at most 40 bytes apart up to byte 280, where the 300-character event is
        // still incomplete. The bound therefore has to act on data being collected, not on
        // finished events.
        m_backend->script(QStringLiteral("POST"), QStringLiteral("/dictate"),
                          Json::Value::array({{{"events", oversized}, {"splitAt", {40, 80, 120, 160, 200, 240, 280}}},
                                              {{"events", events({{"result", {{"text", "好"}}}})}}}));
        auto client = makeClient();
        QStringList chunks;
        DictateRequest request = dictation();
        request.onChunk = [&chunks](const QString &delta) { chunks << delta; };
        const auto error = thrown<BackendError>(client->dictate(request));
        QVERIFY(error);
        // The error is compared as a whole, so both its kind and the text for an answer that is
        // too large are fixed.
        QCOMPARE(*error, BackendError::network(TransportError::kTooLargeText));
        QCOMPARE(chunks, QStringList{QStringLiteral("你")});
        QCOMPARE(m_backend->requests().size(), 1);
        QVERIFY(!log.contains(QStringLiteral("retry")));
    }

    // Before any event, a lost connection is worth one more try.
    void streamLostBeforeAnyEventIsRetried()
    {
        FakeTimeScope time;
        TestHelpers::LogCapture log;
        // The head arrives, then the connection breaks before any event. (A connection cut before
        // any answer at all Qt sends again by itself, which the server cannot tell from a retry.)
        m_backend->script(QStringLiteral("POST"), QStringLiteral("/dictate"),
                          Json::Value::array({brokenStream(), {{"events", events({{"result", {{"text", "好"}}}})}}}));
        auto client = makeClient();
        DictateRequest request = dictation();
        request.onChunk = [](const QString &) {};
        QCoro::Task<BackendDictateResult> task = client->dictate(request);
        // A lost connection has its own delay of 400 ms, shorter than the 1000 ms for a busy
        // server without Retry-After.
        QTRY_VERIFY(log.contains(QStringLiteral("MAC-NET dictate retry reason=connectionLost attempt=1 delayMs=400")));
        time.advance(400ms);
        QCOMPARE(TestHelpers::runTask(std::move(task)).text, QStringLiteral("好"));
        const auto requests = m_backend->requests();
        QCOMPARE(requests.size(), 2);
        // As with the busy retry, the same bytes and id go out again, so the server can tell that
        // it is the same request.
        QCOMPARE(requests[1].body, requests[0].body);
        QCOMPARE(requests[1].headers.value(QStringLiteral("x-request-id")), requests[0].headers.value(QStringLiteral("x-request-id")));
    }

    // An error body nested far past the parser's bound is a body that does not decode: the busy
    // text of the status, never a crash.
    void deeplyNestedErrorBodyIsUnreadable()
    {
        // 100,000 arrays inside each other. The brackets are balanced, so it is the depth that
        // makes the body unreadable and not a syntax error.
        const QByteArray deep = "{\"error\":" + QByteArray(100'000, '[') + QByteArray(100'000, ']') + "}";
        m_backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"),
                           {{"status", 500}, {"body", deep.toStdString()}, {"contentType", "application/json"}});
        auto client = makeClient();
        const auto error = thrown<BackendError>(client->dictate(dictation()));
        QVERIFY(error);
        // The status 500 survives even though the body gave no message of its own.
        QCOMPARE(*error, BackendError::other(500, ServerMessage(BackendError::kBusyText)));
    }

    // A dictation answer that does not decode shows the text of a bad server answer, never the
    // decoder's own words.
    void malformedDictationAnswerReadsAsABadAnswer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not JSON") << QByteArray("<html>ok</html>");
        // Valid JSON with a known field, but without the text a dictation cannot do without.
        QTest::newRow("no text") << QByteArray(R"({"requestId":"r"})");
    }
    void malformedDictationAnswerReadsAsABadAnswer()
    {
        QFETCH(QByteArray, body);
        // No status is given and the content type claims JSON, so nothing but the body itself
        // tells the client that the answer is bad.
        m_backend->respond(QStringLiteral("POST"), QStringLiteral("/dictate"),
                           {{"body", body.toStdString()}, {"contentType", "application/json"}});
        auto client = makeClient();
        const auto error = thrown<BackendError>(client->dictate(dictation()));
        QVERIFY(error);
        QCOMPARE(*error, BackendError::network(BackendError::kBadResponseText));
    }

    // An answer past the bounds of a voice answer (bytes of the body, characters of the text or of
    // the partial text streamed) fails once as a network failure, so the round keeps its
    // recording; nothing past the bound reaches the caller, and nothing is sent again.
    void oversizedAnswersFail_data()
    {
        QTest::addColumn<QString>("request"); // dictate, streamed dictate, ask, translate
        QTest::addColumn<Json::Value>("answer");
        // One character past the bound, the smallest text that has to be refused.
        const std::string longText(VoiceAnswerLimits::kMaxTextLength + 1, 'x');
        // 100 pieces of 2001 characters make 200,100 in total. These rows depend on that sum lying
        // above the text bound, and they show that the client adds up the pieces as they come.
        const std::string piece(2001, 'y');
        Json::Value manyChunks = Json::Value::array();
        for (int i = 0; i < 100; ++i)
            manyChunks.push_back({{"event", "chunk"}, {"data", {{"delta", piece}}}});
        Json::Value manyAnswerChunks = Json::Value::array();
        for (int i = 0; i < 100; ++i)
            manyAnswerChunks.push_back({{"event", "answer_chunk"}, {"data", {{"delta", piece}}}});
        // The z's alone fill the byte bound exactly; the JSON around them adds 11 bytes and takes
        // the body over it.
        const std::string hugeBody = "{\"text\":\"" + std::string(VoiceAnswerLimits::kMaxBodyBytes, 'z') + "\"}";

        QTest::newRow("dictation body past the byte bound")
            << "dictate" << Json::Value{{"body", hugeBody}, {"contentType", "application/json"}};
        QTest::newRow("dictation text past the text bound") << "dictate" << Json::Value{{"json", {{"text", longText}}}};
        // The client asked for a stream and gets plain JSON; the byte bound has to hold for that
        // kind of answer as well.
        QTest::newRow("streamed dictation body past the byte bound")
            << "streamed dictate" << Json::Value{{"body", hugeBody}, {"contentType", "application/json"}};
        QTest::newRow("streamed partial text past the text bound")
            << "streamed dictate" << Json::Value{{"events", manyChunks}};
        QTest::newRow("streamed result past the text bound")
            << "streamed dictate" << Json::Value{{"events", events({{"result", {{"text", longText}}}})}};
        QTest::newRow("ask answer chunks past the text bound") << "ask" << Json::Value{{"events", manyAnswerChunks}};
        QTest::newRow("ask answer past the text bound")
            << "ask" << Json::Value{{"events", events({{"answer", {{"text", longText}}}})}};
        QTest::newRow("translation past the text bound")
            << "translate" << Json::Value{{"events", events({{"answer", {{"text", longText}}}})}};
    }
    void oversizedAnswersFail()
    {
        QFETCH(QString, request);
        QFETCH(Json::Value, answer);
        // The two kinds of dictation share one path and differ only in whether onChunk is set
        // further down.
        const QString path = request == QLatin1String("ask")        ? QStringLiteral("/ask")
                             : request == QLatin1String("translate") ? QStringLiteral("/keyboard/action")
                                                                      : QStringLiteral("/dictate");
        m_backend->respond(QStringLiteral("POST"), path, answer);
        auto client = makeClient();
        qsizetype streamed = 0;
        // Adds up what reaches the caller. The pieces are plain ASCII, so size() is the number of
        // characters.
        const auto count = [&streamed](const QString &delta) { streamed += delta.size(); };
        std::optional<BackendError> error;
        if (request == QLatin1String("ask")) {
            AskRequest ask = question();
            ask.callbacks.onAnswerChunk = count;
            error = thrown<BackendError>(client->ask(ask));
        } else if (request == QLatin1String("translate")) {
            error = thrown<BackendError>(
                client->translateText(QStringLiteral("x"), TranslationTargetLanguage::automatic, std::nullopt, count));
        } else {
            // Plain dictation leaves onChunk unset, so streamed stays 0 and the error alone
            // decides the row.
            DictateRequest dictate = dictation();
            if (request == QLatin1String("streamed dictate"))
                dictate.onChunk = count;
            error = thrown<BackendError>(client->dictate(dictate));
        }
        QVERIFY(error);
        // Every row ends in the same error, whichever bound was passed and whichever request was
        // made.
        QCOMPARE(*error, BackendError::network(TransportError::kTooLargeText));
        // Pieces may be delivered up to the bound, but the one that would cross it must be held
        // back.
        QVERIFY(streamed <= VoiceAnswerLimits::kMaxTextLength);
        QCOMPARE(m_backend->requests().size(), 1);
    }

    // --- Ask ---------------------------------------------------------------------------------------

    void askStreamsAndStampsItsOwnId()
    {
        // The stream names the request id "FROM-STREAM", which must not end up in the result, and
        // the destination comes from a response header instead of an event.
        m_backend->respond(QStringLiteral("POST"), QStringLiteral("/ask"),
                           {{"events", events({{"transcription", {{"text", "问题"}, {"taskLabel", "问答"}}},
                                               {"answer_chunk", {{"delta", "答"}}},
                                               {"answer", {{"text", "答案"}, {"requestId", "FROM-STREAM"}}}})},
                            {"headers", {{"X-Velor-Destination", "card"}}}});
        auto client = makeClient();
        AskRequest request = question();
        QStringList calls;
        request.callbacks.onTranscription = [&calls](const QString &t) { calls << QStringLiteral("transcription:") + t; };
        request.callbacks.onTaskLabel = [&calls](const QString &t) { calls << QStringLiteral("taskLabel:") + t; };
        request.callbacks.onAnswerChunk = [&calls](const QString &t) { calls << QStringLiteral("chunk:") + t; };
        bool captured = false;
        // Offers a capture that the server never asks for. It must not run, yet offering it is
        // enough to add the canCaptureScreen part checked at the end.
        request.captureScreen = [&captured]() -> QCoro::Task<std::optional<QString>> {
            captured = true;
            co_return std::nullopt;
        };
        const AskResult result = TestHelpers::runTask(client->ask(request));
        // One event carries both the transcription and the label. The label is reported first,
        // although the text comes first in the event.
        QCOMPARE(calls, (QStringList{"taskLabel:问答", "transcription:问题", "chunk:答"}));
        QCOMPARE(result.text, QStringLiteral("答案"));
        QCOMPARE(result.destination, std::optional<QString>(QStringLiteral("card")));
        QVERIFY(!captured);

        const auto requests = m_backend->requests();
        QCOMPARE(requests.size(), 1);
        const FakeBackend::Request &sent = requests.first();
        // A question keeps the id the client sent, unlike a dictation, where an id in the answer
        // takes precedence.
        QCOMPARE(result.requestId, std::optional(sent.headers.value(QStringLiteral("x-request-id"))));
        QCOMPARE(sent.headers.value(QStringLiteral("accept")), QStringLiteral("text/event-stream"));
        QCOMPARE(sent.partDefects, 0);
        QStringList names;
        for (const auto &part : sent.parts)
            names << part.name;
        QCOMPARE(names, (QStringList{"context", "duration_ms", "audio", "canCaptureScreen"}));
    }

    // The server's own multipart parser reads every part of a full question: the images and the
    // knowledge pages with their file names and types.
    void askBodyReadBackByTheServer()
    {
        // The directory matches the relative page paths set on the knowledge item below.
        const QString images = StandardLocations::localDataContainer() + QStringLiteral("/kb-images/DOC");
        QVERIFY(QDir().mkpath(images));
        QFile page(images + QStringLiteral("/page-2.jpg"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        // The content holds a line break followed by two dashes, the way a multipart delimiter
        // begins. Reading it back unchanged shows that the parser is not misled by file content.
        page.write("PAGE\r\n--2");
        page.close();
        const QString clip = m_home->filePath(QStringLiteral("clip.jpg"));
        QFile clipFile(clip);
        QVERIFY(clipFile.open(QIODevice::WriteOnly));
        clipFile.write("CLIP");
        clipFile.close();

        AskRequest request = question();
        request.environment = AskEnvironment{};
        request.environment->clipboardImagePath = clip;
        // The slash would keep this value out of a selection translation; in the context of a
        // question it is sent as it stands, with the slash escaped in the JSON.
        request.environment->frontmostAppBundleId = QStringLiteral("org.kde/kate");
        request.contextSnapshot = SharedContextSnapshot{};
        // The rendered page paths are relative; this container is the directory they start from.
        request.contextSnapshot->containerURL = QUrl::fromLocalFile(StandardLocations::localDataContainer());
        KnowledgeItem item;
        item.kind = KnowledgeItem::Kind::fileImage;
        item.title = QStringLiteral("扫描件");
        // The first page does not exist and is left out without failing the question. The second
        // keeps its place in the list, so its part is kbImage_0_1: item 0, page 1.
        item.renderedPagePaths = QStringList{QStringLiteral("kb-images/DOC/missing.jpg"), QStringLiteral("kb-images/DOC/page-2.jpg")};
        request.knowledgeItems = {item};
        auto client = makeClient();
        (void)TestHelpers::runTask(client->ask(request));

        const FakeBackend::Request sent = m_backend->requests().first();
        QCOMPARE(sent.partDefects, 0);
        QStringList layout;
        for (const auto &part : sent.parts)
            layout << QStringLiteral("%1|%2|%3").arg(part.name, part.filename.value_or("-"), part.contentType.value_or("-"));
        // Order matters here as well: context, duration and audio come first, then the clipboard
        // image, then the knowledge pages. There is no canCaptureScreen part, since question()
        // offers no capture.
        QCOMPARE(layout, (QStringList{"context|-|application/json", "duration_ms|-|-", "audio|clip.opus|audio/opus",
                                      "clipboardImage|clip.jpg|image/jpeg", "kbImage_0_1|kbImage_0_1.jpg|image/jpeg"}));
        QCOMPARE(sent.part(QStringLiteral("kbImage_0_1"))->content, QByteArray("PAGE\r\n--2"));
        // imagePartNames is what ties a knowledge item to its uploaded parts, so it must list the
        // page that was sent and not the one left out.
        QCOMPARE(QString::fromUtf8(sent.part(QStringLiteral("context"))->content),
                 QStringLiteral(R"({"contextAfter":"","contextBefore":"before","frontmostAppBundleId":"org.kde\/kate",)"
                                R"("kbItems":[{"imagePartNames":["kbImage_0_1"],"kind":"fileImage","title":"扫描件"}]})"));
    }

    // The server asks for the screen: the caller's capture runs, the question goes again with the
    // screenshot under the same id and a new boundary, and the screenshot is deleted.
    void screenRequestLeadsToASecondRunWithTheScreenshot()
    {
        // The first answer is a stream with nothing but the request for the screen; the second
        // answers the question.
        m_backend->script(QStringLiteral("POST"), QStringLiteral("/ask"),
                          Json::Value::array({{{"events", events({{"need_screen", {}}})}},
                                              {{"events", events({{"answer", {{"text", "看到了"}}}})}}}));
        auto client = makeClient();
        AskRequest request = question();
        // The screenshot travels with the environment: without one the second run has no image
        // part, as screenRequestAgainInTheSecondRunFails() shows.
        request.environment = AskEnvironment{};
        request.environment->time = QStringLiteral("09:00");
        const QString screenshot = m_home->filePath(QStringLiteral("screen-capture.jpg"));
        int captures = 0;
        // Returning the path hands the file over to the client, which deletes it once it is done;
        // the test never removes it itself.
        request.captureScreen = [&captures, screenshot]() -> QCoro::Task<std::optional<QString>> {
            ++captures;
            QFile file(screenshot);
            file.open(QIODevice::WriteOnly);
            file.write("JPEGDATA");
            co_return screenshot;
        };
        const AskResult result = TestHelpers::runTask(client->ask(request));
        QCOMPARE(result.text, QStringLiteral("看到了"));
        QCOMPARE(captures, 1);
        QVERIFY(!QFile::exists(screenshot));

        const auto requests = m_backend->requests();
        QCOMPARE(requests.size(), 2);
        // Both runs belong to one question, so they share the id, and the result carries it too.
        QCOMPARE(requests[1].headers.value(QStringLiteral("x-request-id")), requests[0].headers.value(QStringLiteral("x-request-id")));
        QVERIFY(boundaryOf(requests[1]) != boundaryOf(requests[0]));
        // forceScreen marks the second run, so the first must not have it.
        QVERIFY(!requests[0].part(QStringLiteral("forceScreen")));
        QCOMPARE(requests[1].part(QStringLiteral("forceScreen"))->content, QByteArray("true"));
        QCOMPARE(requests[1].part(QStringLiteral("canCaptureScreen"))->content, QByteArray("true"));
        const auto image = requests[1].part(QStringLiteral("screenContextImage"));
        QVERIFY(image);
        QCOMPARE(image->filename, std::optional<QString>(QStringLiteral("screen.jpg")));
        QCOMPARE(image->content, QByteArray("JPEGDATA"));
        // The screenshot is an extra part; the context itself is byte for byte the same in both
        // runs.
        QCOMPARE(requests[1].part(QStringLiteral("context"))->content, requests[0].part(QStringLiteral("context"))->content);
        QCOMPARE(result.requestId, std::optional(requests[0].headers.value(QStringLiteral("x-request-id"))));
    }

    // The first run's answer rotates the session: the second run carries the new token, and
    // neither token reaches the log.
    void secondRunReadsTheRotatedToken()
    {
        const QString first = QStringLiteral("session-before-rotation");
        const QString rotated = QStringLiteral("session-after-rotation");
        const double now = Clock::shared().nowSecondsSince1970();
        // Stores a session that is valid for another hour. It goes to the keychain because this
        // test's client reads its token from there.
        SessionKeychain::lockedSave({first, now + 3600}, SessionTokenStore::current());
        // The new session comes in response headers and lasts a day, 86,400 s. The cast drops the
        // fraction of the current time, so the header holds a whole number.
        const Json::Value rotation = {{"X-Velor-Session-Token", rotated.toStdString()},
                                      {"X-Velor-Session-Expires-At", std::to_string(qint64(now) + 86400)}};
        m_backend->script(QStringLiteral("POST"), QStringLiteral("/ask"),
                          Json::Value::array({{{"events", events({{"need_screen", {}}})}, {"headers", rotation}},
                                              {{"events", events({{"answer", {{"text", "好"}}}})}}}));
        // makeClient() would not do here: its token is a constant, so a rotation would never show
        // up in the second run.
        BackendClient client([this] { return m_backend->baseUrl(); }, &BackendClient::storedSessionToken,
                                SharedURLSession::shared());
        AskRequest request = question();
        const QString screenshot = m_home->filePath(QStringLiteral("rotation-shot.jpg"));
        request.captureScreen = [screenshot]() -> QCoro::Task<std::optional<QString>> {
            QFile file(screenshot);
            file.open(QIODevice::WriteOnly);
            file.write("J");
            co_return screenshot;
        };
        TestHelpers::LogCapture log;
        QCOMPARE(TestHelpers::runTask(client.ask(request)).text, QStringLiteral("好"));

        const auto requests = m_backend->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer ") + first);
        // The first answer's headers have to be stored before the second run builds its request;
        // otherwise it would go out with the old token.
        QCOMPARE(requests[1].headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer ") + rotated);
        QVERIFY(log.contains(QStringLiteral("MAC-NET session rotated")));
        // The rotation is logged as an event, but without either value.
        QVERIFY(!log.contains(first));
        QVERIFY(!log.contains(rotated));
    }

    void screenRequestAgainInTheSecondRunFails()
    {
        // respond() keeps giving the same answer, so the second run is asked for the screen again.
        m_backend->respond(QStringLiteral("POST"), QStringLiteral("/ask"), {{"events", events({{"need_screen", {}}})}});
        auto client = makeClient();
        AskRequest request = question();
        const QString screenshot = m_home->filePath(QStringLiteral("shot.jpg"));
        request.captureScreen = [screenshot]() -> QCoro::Task<std::optional<QString>> {
            QFile file(screenshot);
            file.open(QIODevice::WriteOnly);
            file.write("J");
            co_return screenshot;
        };
        const auto error = thrown<BackendError>(client->ask(request));
        QVERIFY(error);
        QCOMPARE(error->kind(), BackendError::Kind::needsScreenCapture);
        // The client stops after the second run; a server that keeps asking cannot make it loop.
        QCOMPARE(m_backend->requests().size(), 2);
        // The screenshot is deleted on the failing path too.
        QVERIFY(!QFile::exists(screenshot));
        // No environment: the second run has no screen image either.
        QVERIFY(!m_backend->requests()[1].part(QStringLiteral("screenContextImage")));
    }

    void screenRequestWithoutCaptureIsAnError()
    {
        // The server asks for the screen even though the request never offered it.
        m_backend->respond(QStringLiteral("POST"), QStringLiteral("/ask"), {{"events", events({{"need_screen", {}}})}});
        auto client = makeClient();
        const auto error = thrown<BackendError>(client->ask(question()));
        QVERIFY(error);
        // With no capture to run, the client does not start a second run. It reports a bad request
        // with a fixed text that asks the user to copy or select something first.
        QCOMPARE(error->kind(), BackendError::Kind::badRequest);
        QCOMPARE(error->sourceText(), QStringLiteral("请先复制或选中要翻译的内容"));
        QCOMPARE(m_backend->requests().size(), 1);
        QVERIFY(!m_backend->requests().first().part(QStringLiteral("canCaptureScreen")));
    }

    void askBusyThenAnswered()
    {
        FakeTimeScope time;
        TestHelpers::LogCapture log;
        m_backend->script(QStringLiteral("POST"), QStringLiteral("/ask"),
                          Json::Value::array({{{"status", 429}, {"json", {{"error", "server_busy"}}}},
                                              {{"events", events({{"answer", {{"text", "好"}}}})}}}));
        auto client = makeClient();
        QCoro::Task<AskResult> task = client->ask(question());
        // A question follows the same busy rule as a dictation: one retry, after 1000 ms when the
        // server names no delay.
        QTRY_VERIFY(log.contains(QStringLiteral("MAC-NET ask retry reason=serverBusy delayMs=1000")));
        time.advance(1000ms);
        QCOMPARE(TestHelpers::runTask(std::move(task)).text, QStringLiteral("好"));
        const auto requests = m_backend->requests();
        QCOMPARE(requests.size(), 2);
        // This is a resend and not a second run, so the body is identical. The second run for a
        // screenshot differs in its boundary and parts.
        QCOMPARE(requests[1].body, requests[0].body);
        QCOMPARE(requests[1].headers.value(QStringLiteral("x-request-id")), requests[0].headers.value(QStringLiteral("x-request-id")));
    }

    void askCancelledBeforeItsTaskExists()
    {
        CancelSource source;
        // The token is cancelled before ask() is even called, so no request may be started for it.
        source.cancel();
        auto client = makeClient();
        const auto error = thrown<BackendError>(client->ask(question(), source.token()));
        QVERIFY(error);
        // For a question the cancel comes out as a BackendError of kind network, while a dictation
        // for another account throws CancelledError.
        QCOMPARE(error->kind(), BackendError::Kind::network);
        // Lets a request that was started by mistake reach the server before the list is checked.
        TestHelpers::processEvents();
        QVERIFY(m_backend->requests().isEmpty());
    }

    // --- Selection translation ---------------------------------------------------------------------

    void selectionTranslation()
    {
        // No answer is set here. After the reset in init() the fake backend replies with its own
        // translation, "Hello", sent as one chunk and then as the full text.
        auto client = makeClient();
        QStringList chunks;
        const AskResult result = TestHelpers::runTask(client->translateText(
            QStringLiteral(" 你好 "), TranslationTargetLanguage::english, QStringLiteral("org.kde.kate"),
            [&chunks](const QString &delta) { chunks << delta; }));
        QCOMPARE(chunks, QStringList{QStringLiteral("Hello")});
        QCOMPARE(result.text, QStringLiteral("Hello"));
        const FakeBackend::Request sent = m_backend->requests().first();
        QCOMPARE(sent.path, QStringLiteral("/keyboard/action"));
        QCOMPARE(sent.headers.value(QStringLiteral("content-type")), QStringLiteral("application/json"));
        QCOMPARE(sent.headers.value(QStringLiteral("accept")), QStringLiteral("text/event-stream"));
        // The same body that TranslateTextRequestTest checks in isolation, here as it arrives:
        // text trimmed, host app included, explicit target named in Chinese. It is plain JSON, not
        // multipart.
        QCOMPARE(QString::fromUtf8(sent.body),
                 QStringLiteral(R"({"action":"translate","hostApp":"org.kde.kate","referenceKind":"clipboardText","text":"你好",)"
                                R"("translationTargetExplicit":true,"translationTargetLanguage":"英语"})"));
        QCOMPARE(result.requestId, std::optional(sent.headers.value(QStringLiteral("x-request-id"))));
    }

    void selectionTranslationIsNeverRetried()
    {
        // The same broken stream leads to a retry for a dictation. The second answer would
        // succeed, so a retry would show up both as a result and as a second request.
        m_backend->script(QStringLiteral("POST"), QStringLiteral("/keyboard/action"),
                          Json::Value::array({brokenStream(), {{"events", events({{"answer", {{"text", "x"}}}})}}}));
        auto client = makeClient();
        const auto error = thrown<BackendError>(
            client->translateText(QStringLiteral("x"), TranslationTargetLanguage::automatic, std::nullopt, [](const QString &) {}));
        QVERIFY(error);
        QCOMPARE(error->kind(), BackendError::Kind::connectivity);
        // The lost connection reaches the caller at once, with its cause kept.
        QCOMPARE(error->failure(), Failure::connectionLost);
        QCOMPARE(m_backend->requests().size(), 1);
    }
};

VELOR_TEST(VoiceRequestsTest)
#include "VoiceRequestsTest.moc"
