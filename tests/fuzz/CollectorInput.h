#pragma once

#include "FuzzInput.h"

#include "backend/StreamFailure.h"
#include "network/HTTPResponse.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <optional>

// The input of a collector target: one byte for the status and the end of the task, one for the
// chunk sizes, then the response's header lines ("Name: value") up to the first empty line, then
// the body.
namespace Fuzz {

struct CollectorInput {
    std::optional<HTTPResponse> head;
    QString mimeType;
    QByteArray body;
    unsigned chunkSeed = 0;
    std::optional<StreamTransportError> transportError;
};

inline std::optional<CollectorInput> collectorInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return std::nullopt;
    static constexpr int kStatuses[] = { 200, 200, 200, 200, 200, 200, 400, 401, 403, 404, 413, 429, 500, 502, 503, 0 };
    CollectorInput input;
    const unsigned shape = data[0];
    input.chunkSeed = data[1];
    const QByteArray rest = bytes(data + 2, size - 2);
    const qsizetype split = rest.indexOf("\n\n");
    const QByteArray headText = split < 0 ? QByteArray() : rest.first(split);
    input.body = split < 0 ? rest : rest.sliced(split + 2);
    QList<HTTPResponse::Header> headers;
    for (const QByteArray &line : headText.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            headers.append({ line.first(colon).trimmed(), line.sliced(colon + 1).trimmed() });
    }
    const int status = kStatuses[shape % 16];
    if (status != 0)
        input.head = HTTPResponse(QUrl(QStringLiteral("https://api.velor.ai/v1/voice")), status, headers);
    input.mimeType = (shape & 0x10) ? QStringLiteral("application/json") : QStringLiteral("text/event-stream");
    if (shape & 0x20) {
        StreamTransportError error;
        error.code = (shape & 0x40) ? QNetworkReply::TimeoutError : QNetworkReply::RemoteHostClosedError;
        error.description = QStringLiteral("cut off");
        input.transportError = error;
    }
    return input;
}

// Hands the body over in chunks of 1 to 64 bytes, as the network might.
inline void feedChunks(const CollectorInput &input, const std::function<void(QByteArrayView)> &receive)
{
    unsigned step = input.chunkSeed;
    qsizetype at = 0;
    while (at < input.body.size()) {
        const qsizetype length = qMin<qsizetype>(1 + (step % 64), input.body.size() - at);
        receive(QByteArrayView(input.body).sliced(at, length));
        at += length;
        step = step * 13 + 5;
    }
}

} // namespace Fuzz
