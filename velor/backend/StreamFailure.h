#pragma once

#include "backend/HTTPErrorMapping.h"
#include "backend/BackendError.h"
#include "backend/DictateStream.h"
#include "network/NetworkRetryPolicy.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

#include <optional>
#include <variant>


// How a streamed request's task failed: the reply's network error, why our own code aborted it
// (if it did), whether the system had no network path at that moment, and the text shown for it.
struct StreamTransportError {
    QNetworkReply::NetworkError code = QNetworkReply::UnknownNetworkError;
    NetworkRetryPolicy::AbortReason abort = NetworkRetryPolicy::AbortReason::none;
    bool pathUnsatisfied = false;
    QString description;

    // The kind of this failure for a response of `status` (0: none).
    [[nodiscard]] NetworkRetryPolicy::Failure classify(int status = 0) const
    {
        return NetworkRetryPolicy::classify(code, status, abort, pathUnsatisfied);
    }

    // The transport error of a finished reply; none when it ended well. An HTTP error status is
    // not a transport error (Qt reports one for every 4xx and 5xx); a body shorter than its
    // Content-Length is one, even when Qt saw no error (`receivedBytes`: the body bytes that
    // arrived).
    [[nodiscard]] static std::optional<StreamTransportError> of(const QNetworkReply &reply, qint64 receivedBytes);

    friend bool operator==(const StreamTransportError &, const StreamTransportError &) = default;
};

// Why a stream collector's outcome is a failure. The backend client turns it into its error:
// a transport failure into a connectivity or network error, an "error" event through its stream
// payload mapping, a refused request through its status mapping.
struct StreamFailure {
    enum class Kind {
        transport,          // the task ended with an error
        streamError,        // the stream carried an "error" event that decoded
        httpStatus,         // the response's status was neither 200 nor absent
        needsScreenCapture, // the server asked for the screen (ask streams)
        incomplete,         // the stream ended without its result
    };

    Kind kind = Kind::incomplete;
    // transport: the kind (classified without a status) and the error's text.
    NetworkRetryPolicy::Failure failure = NetworkRetryPolicy::Failure::other;
    QString description;
    // streamError
    std::optional<StreamErrorPayload> payload;
    // httpStatus: the status, the whole body and the message language of the response.
    int status = 0;
    QByteArray body;
    std::optional<QString> lang;
    // incomplete: the text of the error.
    QString message;

    [[nodiscard]] static StreamFailure transport(const StreamTransportError &error)
    {
        StreamFailure failure;
        failure.kind = Kind::transport;
        failure.failure = error.classify();
        failure.description = error.description;
        return failure;
    }
    [[nodiscard]] static StreamFailure streamErrorEvent(StreamErrorPayload payload)
    {
        StreamFailure failure;
        failure.kind = Kind::streamError;
        failure.payload = std::move(payload);
        return failure;
    }
    [[nodiscard]] static StreamFailure httpStatusFailure(int status, QByteArray body, std::optional<QString> lang)
    {
        StreamFailure failure;
        failure.kind = Kind::httpStatus;
        failure.status = status;
        failure.body = std::move(body);
        failure.lang = std::move(lang);
        return failure;
    }
    [[nodiscard]] static StreamFailure screenCaptureNeeded()
    {
        StreamFailure failure;
        failure.kind = Kind::needsScreenCapture;
        return failure;
    }
    [[nodiscard]] static StreamFailure incompleteStream(QString message)
    {
        StreamFailure failure;
        failure.kind = Kind::incomplete;
        failure.message = std::move(message);
        return failure;
    }

    // The client's error for this failure: a transport failure that is network trouble as
    // connectivity, any other as network with its description; an error event by its payload
    // (backendError below); a refused request through `mapHTTPError`; a screen request as
    // needsScreenCapture; an incomplete stream as network with its text.
    [[nodiscard]] BackendError backendError(const HTTPErrorMapper &mapHTTPError) const;

    friend bool operator==(const StreamFailure &, const StreamFailure &) = default;
};

// The error of an "error" event's payload: 423 quotaExceeded (scope "daily" when absent, the reset
// time or `now`, the message as it is); 400 badRequest; 401 unauthorized; 502 with "stt_failed" or
// "llm_failed" sttFailed or llmFailed; every other status other(status, message). The server's
// message keeps the language the payload names.
[[nodiscard]] BackendError backendError(const StreamErrorPayload &payload, const QDateTime &now);
// From an event's data text; none when the payload does not decode.
[[nodiscard]] std::optional<BackendError> backendErrorFromStreamPayload(const QString &data, const QDateTime &now);

// What a stream collector records for the retry gates.
struct StreamRejection {
    int status = 0;
    QByteArray body;
    std::optional<QString> retryAfter;
    friend bool operator==(const StreamRejection &, const StreamRejection &) = default;
};
struct StreamTransportFailure {
    NetworkRetryPolicy::Failure failure = NetworkRetryPolicy::Failure::other;
    bool receivedBody = false; // at least one complete event had been cut from the stream
    friend bool operator==(const StreamTransportFailure &, const StreamTransportFailure &) = default;
};

// What one streamed attempt leaves for the retry gates. Its collector keeps it under its own lock.
struct StreamGateRecord {
    std::optional<StreamRejection> rejectedBeforeStream;
    std::optional<StreamTransportFailure> transportFailure;
    bool receivedEvent = false; // at least one event has been cut from the stream

    // How the attempt ended: with a transport error (and whether an event had arrived by then), or,
    // when no "error" event came, with a response whose status was neither 200 nor absent.
    void recordEnd(const std::optional<StreamTransportError> &error, int status, bool hadErrorEvent,
                   const QByteArray &body, std::optional<QString> retryAfter)
    {
        if (error)
            transportFailure = StreamTransportFailure{error->classify(status), receivedEvent};
        else if (!hadErrorEvent && status != 0 && status != 200)
            rejectedBeforeStream = StreamRejection{status, body, std::move(retryAfter)};
    }
};

// A collector's one outcome: its result or why there is none.
template<typename Result>
using StreamOutcome = std::variant<Result, StreamFailure>;
