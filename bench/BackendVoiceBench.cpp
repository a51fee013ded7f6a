// The backend voice requests' hot paths: collecting an answer's event stream as it arrives, and
// building an upload body around a recording.
#include "backend/DictateRequest.h"
#include "backend/DictateSSECollector.h"
#include "backend/SSEEventCollector.h"

#include <benchmark/benchmark.h>

namespace {

// Half a megabyte of events: as much as a stream may carry before its partial text passes the
// bound of a voice answer (VoiceAnswerLimits), past which the collector stops reading.
constexpr qsizetype kStreamBytes = 512 * 1024;

// ~0.5 MB of an ask answer as the backend streams it: short chunk events with Chinese text, then
// the answer.
const QByteArray &askStream()
{
    static const QByteArray stream = [] {
        const QByteArray event = QByteArray("event: answer_chunk\ndata: {\"delta\":\"")
            + QStringLiteral("这是一个流式回答的片段，").toUtf8() + "streamed answer\"}\n\n";
        QByteArray bytes = "event: transcription\ndata: {\"text\":\"q\"}\n\n";
        bytes.reserve(kStreamBytes + event.size() + 64);
        while (bytes.size() < kStreamBytes)
            bytes += event;
        bytes += "event: answer\ndata: {\"text\":\"done\"}\n\n";
        return bytes;
    }();
    return stream;
}

// ~0.5 MB of partial dictation text, then the result.
const QByteArray &dictateStream()
{
    static const QByteArray stream = [] {
        const QByteArray event = QByteArray("event: chunk\ndata: {\"delta\":\"") + QStringLiteral("今天下午三点开会，").toUtf8()
            + "\"}\n\n";
        QByteArray bytes;
        bytes.reserve(kStreamBytes + event.size() + 64);
        while (bytes.size() < kStreamBytes)
            bytes += event;
        bytes += "event: result\ndata: {\"text\":\"done\"}\n\n";
        return bytes;
    }();
    return stream;
}

const HTTPResponse kHead(QUrl(QStringLiteral("https://backend.example/ask")), 200);

template<typename Feed>
void feedInChunks(benchmark::State &state, const QByteArray &stream, Feed feed)
{
    const qsizetype chunk = state.range(0);
    for (auto _ : state)
        feed(chunk);
    const qsizetype chunks = (stream.size() + chunk - 1) / chunk;
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
    // Items are chunks: the time per item is the cost of one delivery of body bytes.
    state.SetItemsProcessed(int64_t(state.iterations()) * chunks);
}

void BM_AskCollector_Stream(benchmark::State &state)
{
    const QByteArray &stream = askStream();
    feedInChunks(state, stream, [&stream](qsizetype chunk) {
        qsizetype pieces = 0;
        AskStreamCallbacks callbacks;
        callbacks.onAnswerChunk = [&pieces](const QString &) { ++pieces; };
        SSEEventCollector collector(callbacks);
        bool finished = false;
        collector.onFinish = [&finished](const SSEEventCollector::Outcome &) { finished = true; };
        collector.receiveResponse(kHead);
        for (qsizetype at = 0; at < stream.size(); at += chunk)
            collector.receiveData(QByteArrayView(stream).sliced(at, std::min(chunk, stream.size() - at)));
        collector.complete(std::nullopt);
        benchmark::DoNotOptimize(pieces);
        benchmark::DoNotOptimize(finished);
    });
}
BENCHMARK(BM_AskCollector_Stream)->Arg(1)->Arg(16)->Arg(256)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);

void BM_DictateCollector_Stream(benchmark::State &state)
{
    const QByteArray &stream = dictateStream();
    feedInChunks(state, stream, [&stream](qsizetype chunk) {
        qsizetype pieces = 0;
        DictateSSECollector collector([&pieces](const QString &) { ++pieces; }, QStringLiteral("ID"));
        collector.receiveResponse(kHead, QStringLiteral("text/event-stream"));
        for (qsizetype at = 0; at < stream.size(); at += chunk)
            collector.receiveData(QByteArrayView(stream).sliced(at, std::min(chunk, stream.size() - at)));
        collector.complete(std::nullopt);
        benchmark::DoNotOptimize(pieces);
    });
}
BENCHMARK(BM_DictateCollector_Stream)->Arg(1)->Arg(16384)->Unit(benchmark::kMillisecond);

constexpr qsizetype kAudioBytes = 10 * 1024 * 1024;

// The dictation body around 10 MB of audio (a spoken edit, which reads no preferences). The body
// is built once per call and sent as it is by every retry, so the audio is copied exactly once:
// compare with BM_CopyAudioOnce.
void BM_DictateBody_TenMegabytesOfAudio(benchmark::State &state)
{
    const AudioUploadPart audio{QByteArray(kAudioBytes, '\x5a'), QStringLiteral("clip.opus"), QStringLiteral("audio/opus")};
    DictateRequest request;
    request.durationMs = 600'000;
    request.refineFor = QStringLiteral("source text");
    request.dictionary = {QStringLiteral("Velor")};
    for (auto _ : state) {
        QByteArray body = DictateRequestBody::make(QStringLiteral("Boundary-BENCH"), request, QStringLiteral("token"), audio);
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kAudioBytes);
}
BENCHMARK(BM_DictateBody_TenMegabytesOfAudio)->Unit(benchmark::kMillisecond);

// One plain copy of the same audio, for reference.
void BM_CopyAudioOnce(benchmark::State &state)
{
    const QByteArray audio(kAudioBytes, '\x5a');
    for (auto _ : state) {
        QByteArray copy(audio.constData(), audio.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kAudioBytes);
}
BENCHMARK(BM_CopyAudioOnce)->Unit(benchmark::kMillisecond);

} // namespace
