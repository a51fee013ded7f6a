/*
 * Checks the two ways a stream's failure turns into a BackendError. One table parses the JSON
 * payload of an error event, the other converts a StreamFailure built from a transport error, a
 * refused request or an early end. Both tables hold the expected error as the text describe()
 * makes of it, so a row also covers the details that text includes. No network is used, and the
 * time needed for the quota rows comes from a fake clock.
 */
#include "backend/StreamFailure.h"

#include "BackendTestSupport.h"
#include "fakes/FakeTime.h"
#include "support/TestRegistry.h"

#include <QtTest>

using BackendTestSupport::describe;
using Failure = NetworkRetryPolicy::Failure;

// Lets the failures table carry a StreamFailure as a column value.
Q_DECLARE_METATYPE(StreamFailure)

// How a failed stream becomes the client's error, and what an "error" event's payload means.
class StreamErrorsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void errorEventPayloads_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("expected"); // describe() of the error, or "none"
        // Must be the same instant that errorEventPayloads() sets on the fake clock, because the
        // quota rows without a usable reset time expect exactly this value.
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'767'225'600'000, Qt::UTC);
        // Builds the expected text from a real error, so the rows do not depend on the wording of
        // describe(). The payload is decoded as UTF-8 because some messages are Chinese.
        auto row = [](const char *tag, const char *data, const BackendError &error) {
            QTest::newRow(tag) << QString::fromUtf8(data) << describe(error);
        };
        // The milliseconds survive the parsing: 08:30:00.250 ends in 800'250, and the same time
        // without a fraction, in the next row, ends in 800'000.
        row("quota with its reset time", R"({"status":423,"scope":"monthly","resetAt":"2026-03-01T08:30:00.250Z","message":"额度用完"})",
            BackendError::quotaExceeded("monthly", QDateTime::fromMSecsSinceEpoch(1'772'353'800'250, Qt::UTC), "额度用完"));
        // This payload has no scope, and the expected error takes "daily" in its place.
        row("quota, plain reset time", R"({"status":423,"resetAt":"2026-03-01T08:30:00Z","message":"m"})",
            BackendError::quotaExceeded("daily", QDateTime::fromMSecsSinceEpoch(1'772'353'800'000, Qt::UTC), "m"));
        // A reset time that cannot be parsed does not spoil the quota error: the current time is
        // used instead, as it is when the key is absent.
        row("quota, unreadable reset time", R"({"status":423,"resetAt":"soon","message":"m"})",
            BackendError::quotaExceeded("daily", now, "m"));
        row("quota without reset time", R"({"status":423,"message":"m"})", BackendError::quotaExceeded("daily", now, "m"));
        // The language is trimmed, so " en " becomes "en".
        row("bad request with its language", R"({"status":400,"message":"Too long","lang":" en "})",
            BackendError::badRequest(ServerMessage("Too long", QStringLiteral("en"))));
        row("unauthorized", R"({"status":401,"message":"m"})", BackendError::unauthorized());
        // Under 502 the code selects the error. A code that is not one of the two known ones, as
        // in the "another 502" row, falls back to the general error with its status and message.
        row("speech recognition failed", R"({"status":502,"code":"stt_failed","message":"m"})", BackendError::sttFailed());
        row("language model failed", R"({"status":502,"code":"llm_failed","message":"m"})", BackendError::llmFailed());
        row("another 502", R"({"status":502,"code":"gateway","message":"网关"})", BackendError::other(502, ServerMessage("网关")));
        // The code counts together with the status: llm_failed under 500 stays a general error.
        row("llm code on another status", R"({"status":500,"code":"llm_failed","message":"m"})",
            BackendError::other(500, ServerMessage("m")));
        // Without a status the payload gives no error at all, even with a known code. These two
        // rows skip the helper because they have no error to describe.
        QTest::newRow("no status") << R"({"code":"llm_failed","message":"m"})" << "none";
        QTest::newRow("not JSON") << "oops" << "none";
    }

    void errorEventPayloads()
    {
        QFETCH(QString, data);
        QFETCH(QString, expected);
        FakeTimeScope time;
        // Set before the payload is read, since the time is passed in as an argument and may end
        // up in the result.
        time.clock.setWallMs(1'767'225'600'000);
        const std::optional<BackendError> error = backendErrorFromStreamPayload(data, time.clock.now());
        QCOMPARE(error ? describe(*error) : QStringLiteral("none"), expected);
    }

    void failures_data()
    {
        QTest::addColumn<StreamFailure>("failure");
        QTest::addColumn<QString>("expected");
        // Varies the Qt error code and the abort reason and keeps the rest fixed. The string
        // "text" is what the row for the caller's cancel expects to find in its error.
        auto transport = [](QNetworkReply::NetworkError code, NetworkRetryPolicy::AbortReason abort = {}) {
            return StreamFailure::transport(StreamTransportError{code, abort, false, QStringLiteral("text")});
        };
        QTest::newRow("lost connection") << transport(QNetworkReply::RemoteHostClosedError)
                                         << describe(BackendError::connectivity(Failure::connectionLost));
        // This row and the next have the same Qt code, OperationCanceledError. The abort reason
        // alone separates a timeout from a plain network error.
        QTest::newRow("our deadline") << transport(QNetworkReply::OperationCanceledError, NetworkRetryPolicy::AbortReason::deadline)
                                      << describe(BackendError::connectivity(Failure::timedOut));
        QTest::newRow("the caller's cancel") << transport(QNetworkReply::OperationCanceledError, NetworkRetryPolicy::AbortReason::caller)
                                             << describe(BackendError::network("text"));
        // The message comes out of the JSON body, so this row depends on the HTTP mapping passed
        // in by failures().
        QTest::newRow("refused request") << StreamFailure::httpStatusFailure(500, R"({"error":{"code":"x","message":"坏了"}})", std::nullopt)
                                         << describe(BackendError::other(500, ServerMessage("坏了")));
        QTest::newRow("screen") << StreamFailure::screenCaptureNeeded() << describe(BackendError::needsScreenCapture());
        // The reason given for the incomplete stream is carried into the network error unchanged.
        QTest::newRow("incomplete") << StreamFailure::incompleteStream("SSE stream ended without answer or error event")
                                    << describe(BackendError::network("SSE stream ended without answer or error event"));
    }

    void failures()
    {
        QFETCH(StreamFailure, failure);
        QFETCH(QString, expected);
        QCOMPARE(describe(failure.backendError(mapHTTPError)), expected);
    }
};

VELOR_TEST(StreamErrorsTest)
#include "StreamErrorsTest.moc"
