/*
 * Table-driven Qt tests that pin down which text an error shows in Chinese and in English, and
 * which error a transport failure or an unsuccessful HTTP answer turns into. Two free functions
 * build the large tables; their _data slots hand Qt only a row index, and the test slot builds the
 * table again and picks its row, so both calls must give the same order. Text checks run inside a
 * language scope, while the error's source text has to stay the same in either language. One fake
 * backend serves the whole run and is reset before each mapping row, which also gets its own fake
 * clock.
 */
#include "backend/HTTPErrorMapping.h"
#include "backend/BackendClient.h"
#include "backend/BackendError.h"
#include "backend/StreamFailure.h"
#include "backend/TransportError.h"
#include "network/SharedURLSession.h"

#include "BackendTestSupport.h"
#include "fakes/FakeTime.h"
#include "support/FakeBackend.h"
#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <functional>

using BackendTestSupport::describe;
using NetworkRetryPolicy::Failure;

namespace {

// One expected pair of texts. The error is kept as a function, so building the table creates no
// BackendError; only the chosen row's error is made, inside texts().
struct TextCase {
    const char *name;
    std::function<BackendError()> error;
    QString source;  // sourceText()
    QString english; // message() in English
};

// The rows fix when a server's own words may be shown. English text without its language gives way
// to a general text, while the same text marked "en" is trimmed and shown: " Bad input " becomes
// "Bad input". Chinese server text needs no mark and stays Chinese even when the app is in
// English. A blank text counts as none.
QList<TextCase> textCases()
{
    // These pairs are shared by several rows, so the rows also state which errors must be
    // indistinguishable to the user: sttFailed, llmFailed and an unusable server text all read as
    // busy.
    const QString busy = QStringLiteral("现在使用的人比较多，请稍等几秒再试");
    const QString busyEnglish = QStringLiteral("Velor is busy right now. Please wait a few seconds and try again.");
    const QString poor = QStringLiteral("网络连接不佳，请稍后再试");
    const QString poorEnglish = QStringLiteral("Poor network connection. Please try again later.");
    // Offline and restricted both ask the user to connect; timedOut, connectionLost and dnsFailed
    // use the poor connection text instead.
    const QString offline = QStringLiteral("没有网络，请联网后再试");
    const QString offlineEnglish = QStringLiteral("No network connection. Please connect to the internet and try again.");
    // The wait in a rateLimited text is never shown below one second: 0 and 1 both give "1 s", and
    // 42 gives "42 s". A network text that has no translation is shown unchanged in English too,
    // as with "socket gone".
    return {
        {"badRequest, English without its language", [] { return BackendError::badRequest(ServerMessage(QStringLiteral("Bad input"))); },
         QStringLiteral("这次没有成功，请再试一次"), QStringLiteral("That didn't work. Please try again.")},
        {"badRequest, English with its language", [] { return BackendError::badRequest(ServerMessage(QStringLiteral(" Bad input "), QStringLiteral("en"))); },
         QStringLiteral("Bad input"), QStringLiteral("Bad input")},
        {"badRequest, blank text", [] { return BackendError::badRequest(ServerMessage(QStringLiteral("  "), QStringLiteral("en"))); },
         QStringLiteral("这次没有成功，请再试一次"), QStringLiteral("That didn't work. Please try again.")},
        {"network, the client's text", [] { return BackendError::network(QStringLiteral("服务器响应异常")); },
         QStringLiteral("服务器响应异常"), QStringLiteral("The server's response was not valid.")},
        {"network, a transport description", [] { return BackendError::network(QStringLiteral("请求超时。")); },
         QStringLiteral("请求超时。"), QStringLiteral("The request timed out.")},
        {"network, a text without a translation", [] { return BackendError::network(QStringLiteral("socket gone")); },
         QStringLiteral("socket gone"), QStringLiteral("socket gone")},
        {"connectivity offline", [] { return BackendError::connectivity(Failure::offline); }, offline, offlineEnglish},
        {"connectivity restricted", [] { return BackendError::connectivity(Failure::restricted); }, offline, offlineEnglish},
        {"connectivity timedOut", [] { return BackendError::connectivity(Failure::timedOut); }, poor, poorEnglish},
        {"connectivity connectionLost", [] { return BackendError::connectivity(Failure::connectionLost); }, poor, poorEnglish},
        {"connectivity dnsFailed", [] { return BackendError::connectivity(Failure::dnsFailed); }, poor, poorEnglish},
        {"other, Chinese server text", [] { return BackendError::other(500, ServerMessage(QStringLiteral("服务器开小差了"))); },
         QStringLiteral("服务器开小差了"), QStringLiteral("服务器开小差了")},
        {"other, English without its language", [] { return BackendError::other(500, ServerMessage(QStringLiteral("oops"))); },
         busy, busyEnglish},
        {"quotaExceeded", [] { return BackendError::quotaExceeded(QStringLiteral("daily"), QDateTime(), QStringLiteral("今天的额度用完了")); },
         QStringLiteral("今天的额度用完了"), QStringLiteral("今天的额度用完了")},
        {"rateLimited(0)", [] { return BackendError::rateLimited(0); },
         QStringLiteral("操作太频繁，请 1 秒后再试"), QStringLiteral("Too many attempts. Please try again in 1 s.")},
        {"rateLimited(1)", [] { return BackendError::rateLimited(1); },
         QStringLiteral("操作太频繁，请 1 秒后再试"), QStringLiteral("Too many attempts. Please try again in 1 s.")},
        {"rateLimited(42)", [] { return BackendError::rateLimited(42); },
         QStringLiteral("操作太频繁，请 42 秒后再试"), QStringLiteral("Too many attempts. Please try again in 42 s.")},
        {"knowledgeLimit", [] { return BackendError::knowledgeLimit(QStringLiteral("Only 5 items"), 5); },
         QStringLiteral("Only 5 items"), QStringLiteral("Only 5 items")},
        {"unauthorized", [] { return BackendError::unauthorized(); },
         QStringLiteral("请先登录 Velor 后再使用"), QStringLiteral("Please sign in to Velor to use this.")},
        {"sttFailed", [] { return BackendError::sttFailed(); }, busy, busyEnglish},
        {"llmFailed", [] { return BackendError::llmFailed(); }, busy, busyEnglish},
        {"needsScreenCapture", [] { return BackendError::needsScreenCapture(); },
         QStringLiteral("需要补截屏幕后重试"), QStringLiteral("A screenshot is needed. Please try again.")},
    };
}

// One HTTP answer and the error it must become. An empty lang means the header is not sent at all.
// The expected error is a function of the time because a 423 without a usable body takes its reset
// time from the clock.
struct MappingCase {
    const char *name;
    int status;
    QByteArray body;
    std::optional<QString> lang; // "X-Velor-Message-Lang"
    // The expected error; `now` is the fake clock's time.
    std::function<BackendError(const QDateTime &now)> expected;
};

QList<MappingCase> mappingCases()
{
    // The result for an answer with no usable message: the general text, but with the real status
    // kept, so busy(403) and busy(500) are different errors. The status is captured by value
    // because the inner function outlives this call.
    const auto busy = [](int status) {
        return [status](const QDateTime &) { return BackendError::other(status, ServerMessage(BackendError::kBusyText)); };
    };
    // The same body is sent with several statuses to show what wins. With 400, 401 and 502 the
    // code in the body decides and the limit of 5 is read; with 423 the status decides and the
    // body is treated as an unreadable quota answer.
    const QByteArray gate = R"({"error":{"code":"knowledge_limit","message":"最多 5 条","limit":5}})";
    const auto gateError = [](const QDateTime &) { return BackendError::knowledgeLimit(QStringLiteral("最多 5 条"), 5); };
    // The fallback for a 423 whose body is empty or lacks fields: scope "daily", a fixed text, and
    // a reset time equal to the current time.
    const auto dailyQuota = [](const QDateTime &now) {
        return BackendError::quotaExceeded(QStringLiteral("daily"), now, QStringLiteral("今日额度已用完，请稍后再试"));
    };
    // Parsing with milliseconds keeps the .250 of the fractional row; whole seconds parse as well.
    // Rows capture this helper by value since they are run after mappingCases() has returned.
    const auto at = [](const char *iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs); };
    // Outside the knowledge gate, a 401 is unauthorized whatever its body says, and a 502 is split
    // by code: stt_failed and llm_failed drop the server's message, another code keeps it. A flat
    // error such as "forbidden" is not taken as a message and gives the busy text. A gate body
    // without a limit gives 0. Status 201 and 204 must fail too, even with valid JSON.
    return {
        {"400 with a reason", 400, R"({"error":{"code":"bad_input","message":"Bad input"}})", std::nullopt,
         [](const QDateTime &) { return BackendError::badRequest(ServerMessage(QStringLiteral("Bad input"))); }},
        {"400 with a reason and its language", 400, R"({"error":{"code":"bad_input","message":"Bad input"}})", QStringLiteral(" en "),
         [](const QDateTime &) { return BackendError::badRequest(ServerMessage(QStringLiteral("Bad input"), QStringLiteral("en"))); }},
        {"400 without a readable body", 400, "<html>", std::nullopt, busy(400)},
        {"401 with an empty body", 401, "", std::nullopt, [](const QDateTime &) { return BackendError::unauthorized(); }},
        {"401 with a flat error", 401, R"({"error":"expired"})", std::nullopt, [](const QDateTime &) { return BackendError::unauthorized(); }},
        {"401 with a full body", 401, R"({"error":{"code":"expired","message":"Session expired"}})", std::nullopt,
         [](const QDateTime &) { return BackendError::unauthorized(); }},
        {"403 with an empty body", 403, "", std::nullopt, busy(403)},
        {"403 with a flat error", 403, R"({"error":"forbidden"})", std::nullopt, busy(403)},
        {"500 with a Chinese message", 500, R"({"error":{"code":"internal","message":"服务器开小差了"}})", std::nullopt,
         [](const QDateTime &) { return BackendError::other(500, ServerMessage(QStringLiteral("服务器开小差了"))); }},
        {"message null", 500, R"({"error":{"code":"internal","message":null}})", std::nullopt, busy(500)},
        {"502 stt_failed", 502, R"({"error":{"code":"stt_failed","message":"ASR down"}})", std::nullopt,
         [](const QDateTime &) { return BackendError::sttFailed(); }},
        {"502 llm_failed", 502, R"({"error":{"code":"llm_failed","message":"LLM down"}})", QStringLiteral("en"),
         [](const QDateTime &) { return BackendError::llmFailed(); }},
        {"502 another code", 502, R"({"error":{"code":"upstream","message":"Upstream"}})", QStringLiteral("en"),
         [](const QDateTime &) { return BackendError::other(502, ServerMessage(QStringLiteral("Upstream"), QStringLiteral("en"))); }},
        {"423 quota body", 423, R"({"scope":"monthly","resetAt":"2026-02-01T00:00:00Z","message":"本月额度已用完"})", std::nullopt,
         [at](const QDateTime &) { return BackendError::quotaExceeded(QStringLiteral("monthly"), at("2026-02-01T00:00:00Z"), QStringLiteral("本月额度已用完")); }},
        {"423 quota body with fractional seconds", 423, R"({"scope":"daily","resetAt":"2026-01-02T00:00:00.250Z","message":"m"})", std::nullopt,
         [at](const QDateTime &) { return BackendError::quotaExceeded(QStringLiteral("daily"), at("2026-01-02T00:00:00.250Z"), QStringLiteral("m")); }},
        {"423 with an empty body", 423, "", std::nullopt, dailyQuota},
        {"423 with a malformed body", 423, R"({"scope":"daily"})", std::nullopt, dailyQuota},
        {"423 never becomes the knowledge gate", 423, gate, std::nullopt, dailyQuota},
        {"400 knowledge gate", 400, gate, std::nullopt, gateError},
        {"401 knowledge gate", 401, gate, std::nullopt, gateError},
        {"502 knowledge gate", 502, gate, std::nullopt, gateError},
        {"knowledge gate without a limit", 403, R"({"error":{"code":"knowledge_limit","message":"Limit"}})", QStringLiteral("en"),
         [](const QDateTime &) { return BackendError::knowledgeLimit(QStringLiteral("Limit"), 0); }},
        {"429 server_busy with a message", 429, R"({"error":{"code":"server_busy","message":"忙"}})", std::nullopt,
         [](const QDateTime &) { return BackendError::other(429, ServerMessage(QStringLiteral("忙"))); }},
        {"429 flat server_busy", 429, R"({"error":"server_busy"})", std::nullopt, busy(429)},
        {"201 is no success", 201, R"({"ok":true})", std::nullopt, busy(201)},
        {"204 is no success", 204, "", std::nullopt, busy(204)},
    };
}

} // namespace

// The errors of backend operations: their two texts, and the mapping of answers that are no
// success, sent through the client by the fake backend.
class BackendErrorTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;

private Q_SLOTS:
    // Qt calls this once before the first test. If the check fails, the tests are not run, so they
    // can rely on a running backend.
    void initTestCase()
    {
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY(m_backend->isRunning());
    }
    // Stops the backend after the last test instead of leaving it to the destruction of the test
    // object.
    void cleanupTestCase() { m_backend.reset(); }

    void texts_data()
    {
        // Passing an index keeps TextCase, with its std::function, from having to be a column type
        // Qt can store.
        QTest::addColumn<int>("index");
        const QList<TextCase> cases = textCases();
        for (int i = 0; i < cases.size(); ++i)
            QTest::newRow(cases[i].name) << i;
    }

    void texts()
    {
        QFETCH(int, index);
        // The row must be copied: the list is a temporary that is gone at the end of this
        // statement, so a reference into it would dangle.
        const TextCase row = textCases()[index];
        // One object is made before either language is set and then asked in both, so message()
        // has to choose its text when called and not when the error is built.
        const BackendError error = row.error();
        {
            // The inner block ends the Chinese scope before the English one begins, so the two
            // never overlap.
            TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
            QCOMPARE(error.sourceText(), row.source);
            QCOMPARE(error.message(), row.source);
        }
        TestHelpers::L10nScope english(AppLanguage::english);
        QCOMPARE(error.sourceText(), row.source);
        QCOMPARE(error.message(), row.english);
        // what() must carry the translated message as UTF-8, not the source text.
        QCOMPARE(QString::fromUtf8(error.what()), row.english);
    }

    void transportDescriptions_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("english");
        // The kind travels as an int and is cast back in the test; its raw value names the row.
        // The literals hold Chinese, hence fromUtf8.
        const auto row = [](Failure failure, const char *source, const char *english) {
            QTest::newRow(qPrintable(NetworkRetryPolicy::rawValue(failure)))
                << int(failure) << QString::fromUtf8(source) << QString::fromUtf8(english);
        };
        row(Failure::connectionLost, "网络连接已中断。", "The network connection was lost.");
        row(Failure::offline, "当前没有网络连接。", "There is no network connection.");
        row(Failure::connectFailed, "无法连接到服务器。", "Could not connect to the server.");
        row(Failure::dnsFailed, "找不到服务器。", "The server could not be found.");
        row(Failure::tlsFailed, "无法与服务器建立安全连接。", "A secure connection to the server could not be made.");
        row(Failure::timedOut, "请求超时。", "The request timed out.");
        row(Failure::cancelled, "已取消", "Cancelled");
        row(Failure::other, "网络请求失败。", "The network request failed.");
    }

    // What a transport failure says, as BackendError::network carries it.
    void transportDescriptions()
    {
        QFETCH(int, failure);
        QFETCH(QString, source);
        QFETCH(QString, english);
        // Each row passes the same Qt error code, so the text can only come from the Failure kind.
        const TransportError error(Failure(failure), QNetworkReply::UnknownNetworkError);
        QCOMPARE(error.sourceText(), source);
        // Wraps the error as a caught exception would arrive, without throwing it. A timedOut
        // failure thus becomes network("请求超时。"), and its English is looked up from that source
        // text.
        const BackendError reported = BackendClient::normalized(std::make_exception_ptr(error));
        QVERIFY(reported == BackendError::network(source));
        TestHelpers::L10nScope scope(AppLanguage::english);
        QCOMPARE(reported.message(), english);
    }

    // Failures that say more than their kind: an answer past its bound, a redirect to another
    // origin (of a request, or of a stream, which follows none). Not "the network request failed"
    // nor "busy".
    void ownTransportTexts_data()
    {
        // This column is a plain tag that selects how the test produces the failure.
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("english");
        QTest::newRow("answer too large") << "too large" << TransportError::kTooLargeText << "The server's answer was too large.";
        QTest::newRow("redirect to another origin")
            << "redirected" << TransportError::kRedirectedText << "The server sent the request to another address.";
        QTest::newRow("a stream redirected")
            << "stream redirected" << TransportError::kRedirectedText << "The server sent the request to another address.";
    }
    void ownTransportTexts()
    {
        QFETCH(QString, failure);
        QFETCH(QString, source);
        QFETCH(QString, english);
        // Called on the spot so that the result can be const. A tag not matched here falls through
        // to the stream case, so a new row needs a branch of its own.
        const BackendError reported = [&] {
            if (failure == QLatin1String("too large"))
                return BackendClient::normalized(std::make_exception_ptr(TransportError::tooLarge()));
            if (failure == QLatin1String("redirected"))
                return BackendClient::normalized(std::make_exception_ptr(TransportError::redirectedElsewhere()));
            // No exception is normalized here: the 307 status alone must lead to the same redirect
            // error as the request case.
            return StreamFailure::httpStatusFailure(307, {}, std::nullopt).backendError({});
        }();
        QVERIFY(reported == BackendError::network(source));
        TestHelpers::L10nScope scope(AppLanguage::english);
        QCOMPARE(reported.message(), english);
        // Neither is retried.
        QVERIFY(!NetworkRetryPolicy::retryableFailures.contains(TransportError::tooLarge().failure()));
        QVERIFY(!NetworkRetryPolicy::retryableFailures.contains(TransportError::redirectedElsewhere().failure()));
    }

    void mapping_data()
    {
        QTest::addColumn<int>("index");
        const QList<MappingCase> cases = mappingCases();
        for (int i = 0; i < cases.size(); ++i)
            QTest::newRow(cases[i].name) << i;
    }

    // Each answer goes over loopback through the client's whole request path.
    void mapping()
    {
        QFETCH(int, index);
        const MappingCase row = mappingCases()[index];
        // Must exist before the request, so that a reset time stamped during mapping comes from
        // the fake clock.
        FakeTimeScope time;
        // Rows share one backend and one path, so an answer set up for an earlier row must not
        // remain.
        m_backend->reset();
        Json::Value headers = Json::Value::object();
        // Leaves the header out entirely for rows without a language, which is a different case
        // from sending an empty one.
        if (row.lang)
            headers["X-Velor-Message-Lang"] = row.lang->toStdString();
        // Base64 carries the body through the JSON setup byte for byte, including "<html>",
        // Chinese text and an empty body.
        m_backend->respond(QStringLiteral("GET"), QStringLiteral("/me/thing"),
                           {{"status", row.status}, {"headers", headers}, {"bodyBase64", row.body.toBase64().toStdString()}});
        BackendClient client([this] { return m_backend->baseUrl(); }, [] { return QStringLiteral("unused"); },
                                SharedURLSession::shared());

        // The decoder returns its input unchanged and so cannot be the cause of a failure. If the
        // client accepted a 201 or 204 as success, there would be no error here and the next check
        // would fail.
        const auto error = BackendTestSupport::thrown<BackendError>(
            client.fetch<Json::Value>(client.makeRequest(QStringLiteral("me/thing")), [](const Json::Value &v) { return v; }));
        QVERIFY(error);
        // Read after the request, yet it has to equal the time used in the mapping, which only
        // holds while the fake clock has not moved in between.
        const BackendError expected = row.expected(time.clock.now());
        QVERIFY2(*error == expected, qPrintable(describe(*error) + QStringLiteral(" != ") + describe(expected)));
        // The direct mapping gives the same.
        QVERIFY(mapHTTPError(row.status, row.body, ServerMessage(QString(), row.lang).lang) == expected);
    }

    // The mapping a stream collector keeps still answers once its client is gone.
    void mapperOutlivesItsClient()
    {
        // Held by pointer so that it can be destroyed in the middle of the test. No request is
        // sent; the address is only a placeholder.
        auto client = std::make_unique<BackendClient>([] { return QUrl(QStringLiteral("https://example.com/")); },
                                                         [] { return QString(); }, SharedURLSession::shared());
        // Kept by value, as it has to remain callable after the client it came from is destroyed.
        const HTTPErrorMapper mapper = client->httpErrorMapper();
        const QByteArray body = R"({"error":{"code":"bad","message":"Nope"}})";
        QVERIFY(mapper(400, body, QStringLiteral("en")) == BackendError::badRequest(ServerMessage(QStringLiteral("Nope"), QStringLiteral("en"))));
        // From here the same input gives a different result: the status 400 is kept, but "Nope" is
        // replaced by the busy text. The mapper must therefore detect that its client is gone
        // before using it.
        client.reset();
        QVERIFY(mapper(400, body, QStringLiteral("en")) == BackendError::other(400, ServerMessage(BackendError::kBusyText)));
    }
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in a source
// file, and it has to come after the class definition.
VELOR_TEST(BackendErrorTest)
#include "BackendErrorTest.moc"
