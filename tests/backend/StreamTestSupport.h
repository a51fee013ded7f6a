/*
 * Builds server-sent event bodies, feeds them to a stream collector in chosen pieces and turns
 * what comes out into one line of text. A test can thus run the same body whole, cut at chosen
 * offsets or byte by byte, and expect the same line each time. The describe() overloads cover
 * failures and both result types, and a template picks the right one for an outcome. The event
 * size limit is the one piece of shared state, held by a scope object.
 */
#pragma once

#include "backend/AskResult.h"
#include "backend/SSEStreamCollector.h"
#include "backend/StreamFailure.h"
#include "network/BackendDictateResult.h"
#include "network/HTTPResponse.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// Helpers of the stream collector tests: streams written compactly, outcomes as one line of text
// so that a table row can say what it expects.
namespace StreamTestSupport {

// "event: <name>\ndata: <data>\n\n" for each pair (no "event:" line for an empty name).
inline QByteArray sse(const QList<QPair<QString, QString>> &events)
{
    QByteArray bytes;
    for (const auto &[name, data] : events) {
        if (!name.isEmpty())
            bytes += "event: " + name.toUtf8() + "\n";
        // The blank line ends the event. The data goes out as a single "data:" line, so a line
        // break inside it would split the field.
        bytes += "data: " + data.toUtf8() + "\n\n";
    }
    return bytes;
}

// The event size bound of the collectors made while it lives.
class EventBoundScope {
public:
    // The limit is static and therefore shared by the collectors of the process. Scopes must not
    // be nested: the inner one sets 0 when it ends, not the outer value.
    explicit EventBoundScope(qsizetype maxBytes) { SSEStreamCollector::setMaxEventBytesForTesting(maxBytes); }
    ~EventBoundScope() { SSEStreamCollector::setMaxEventBytesForTesting(0); }
    // A copy would reset the limit when destroyed, while the first scope is still in use.
    EventBoundScope(const EventBoundScope &) = delete;
    EventBoundScope &operator=(const EventBoundScope &) = delete;
};

// Offsets 1, 2, ... up to the body's size: the body one byte at a time.
inline QList<qsizetype> byteCuts(const QByteArray &body)
{
    // The size itself is not a cut: a body of 3 bytes gives 1 and 2, and feed() delivers the last
    // byte as the remainder. Bodies of 0 or 1 byte give no cuts.
    QList<qsizetype> cuts;
    for (qsizetype at = 1; at < body.size(); ++at)
        cuts << at;
    return cuts;
}

// The body of one attempt cut at `cuts` (offsets into it), then its end with `error`.
inline void feed(SSEStreamCollector &collector, const QByteArray &body, const QList<qsizetype> &cuts,
                 const std::optional<StreamTransportError> &error)
{
    // The cuts must be in ascending order and within the body, or the slice lengths turn negative.
    // A body of 5 bytes with cuts 2 and 4 arrives as bytes 0-1, 2-3 and 4.
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        collector.receiveData(QByteArrayView(body).sliced(from, cut - from));
        from = cut;
    }
    // Sends what follows the last cut: the whole body if there are no cuts, an empty piece if the
    // last cut is at the end.
    collector.receiveData(QByteArrayView(body).sliced(from));
    // Comes after the last piece, since it ends the attempt. An empty error means the connection
    // closed normally.
    collector.complete(error);
}

inline HTTPResponse response(int status, QList<HTTPResponse::Header> headers = {})
{
    return HTTPResponse(QUrl(QStringLiteral("https://backend.example/ask")), status, std::move(headers));
}

// An unset value prints as "-" and an empty string as nothing, so the two stay distinct in the
// expected text.
inline QString optionalText(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("-");
}

inline QString describe(const StreamFailure &failure)
{
    switch (failure.kind) {
    case StreamFailure::Kind::transport:
        // Prints just the failure class; the transport's own text is left out.
        return QStringLiteral("transport %1").arg(NetworkRetryPolicy::rawValue(failure.failure));
    case StreamFailure::Kind::streamError:
        // The payload is dereferenced unchecked, so a failure of this kind must carry one. Code
        // and message are filled in by one arg() call, so a "%3" inside the code is not taken for
        // the message's place.
        return QStringLiteral("error status=%1 code=%2 message=%3")
            .arg(failure.payload->status)
            .arg(optionalText(failure.payload->code), failure.payload->message);
    case StreamFailure::Kind::httpStatus:
        return QStringLiteral("http %1 lang=%2 body=%3")
            .arg(failure.status)
            .arg(optionalText(failure.lang), QString::fromUtf8(failure.body));
    case StreamFailure::Kind::needsScreenCapture:
        return QStringLiteral("needsScreenCapture");
    case StreamFailure::Kind::incomplete:
        return QStringLiteral("incomplete ") + failure.message;
    }
    // Reached only for a value outside the enumerators above.
    return {};
}

inline QString describe(const BackendDictateResult &result)
{
    // Flags print as 0 or 1, for example "result text=hi id=- ms=1/2/3 snippet=- notEdit=0
    // truncated=0".
    return QStringLiteral("result text=%1 id=%2 ms=%3/%4/%5 snippet=%6 notEdit=%7 truncated=%8")
        .arg(result.text, optionalText(result.requestId))
        .arg(result.timing.asrMs)
        .arg(result.timing.polishMs)
        .arg(result.timing.totalMs)
        .arg(optionalText(result.snippetName))
        .arg(int(result.notEdit))
        .arg(int(result.truncated));
}

// The fields of an ask result that are set, in declaration order.
inline QString describe(const AskResult &result)
{
    QStringList parts{QStringLiteral("answer text=") + result.text};
    auto add = [&parts](const char *name, const std::optional<QString> &value) {
        if (value)
            parts << QString::fromLatin1(name) + QLatin1Char('=') + *value;
    };
    add("transcription", result.transcription);
    add("taskLabel", result.taskLabel);
    add("hint", result.hint);
    add("requestId", result.requestId);
    const AskTiming &t = result.timing;
    // Timings of zero throughout are left out. One nonzero value brings in the four of them, as in
    // "timing=0/0/1/0".
    if (t.transcribeMs || t.respondMs || t.searchCalls || t.totalMs)
        parts << QStringLiteral("timing=%1/%2/%3/%4").arg(t.transcribeMs).arg(t.respondMs).arg(t.searchCalls).arg(t.totalMs);
    add("mode", result.mode);
    // Printed in either state, like the text, so the shortest line is "answer text= hud=0".
    parts << QStringLiteral("hud=%1").arg(int(result.presentInHud));
    add("effort", result.decidedEffort);
    add("snippet", result.snippetName);
    // A list that is set but empty prints "events=0", and an unset one prints nothing. The sources
    // below are a plain list, so an empty one is simply left out.
    if (result.calendarEvents)
        parts << QStringLiteral("events=%1").arg(result.calendarEvents->size());
    if (result.variants)
        parts << QStringLiteral("variants=%1").arg(result.variants->size());
    if (!result.kbSources.isEmpty())
        parts << QStringLiteral("kb=%1").arg(result.kbSources.size());
    add("destination", result.destination);
    return parts.join(QLatin1Char(' '));
}

// The overloads above have to be declared before this template. Its calls to describe() find
// functions visible here or in the argument's own namespace, so one added below for another result
// type would not be found.
template<typename Result>
QString describe(const StreamOutcome<Result> &outcome)
{
    if (const auto *result = std::get_if<Result>(&outcome))
        return describe(*result);
    return describe(std::get<StreamFailure>(outcome));
}

} // namespace StreamTestSupport
