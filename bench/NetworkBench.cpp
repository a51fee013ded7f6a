// The networking core's hot path: cutting an answer's event stream into events as it arrives.
#include "network/SSEByteParser.h"

#include <benchmark/benchmark.h>

namespace {

constexpr qsizetype kStreamBytes = 4 * 1024 * 1024;

// ~4 MB of answer chunks as the backend streams them: short JSON events with Chinese text.
QByteArray answerStream()
{
    const QByteArray event = QByteArray("event: answer_chunk\ndata: {\"delta\":\"") + QStringLiteral("这是一个流式回答的片段，").toUtf8()
        + "streamed answer\"}\n\n";
    QByteArray stream;
    stream.reserve(kStreamBytes + event.size());
    while (stream.size() < kStreamBytes)
        stream += event;
    return stream;
}

// One 4 MB event: no separator until the very end. A parser that searched its whole buffer again
// for every chunk would be quadratic here.
QByteArray singleHugeEvent()
{
    QByteArray stream("event: answer\ndata: ");
    stream += QByteArray(kStreamBytes, 'x');
    stream += "\n\n";
    return stream;
}

void feed(benchmark::State &state, const QByteArray &stream)
{
    const qsizetype chunk = state.range(0);
    qsizetype events = 0;
    for (auto _ : state) {
        SSEByteParser parser;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            parser.append(QByteArrayView(stream).sliced(at, std::min(chunk, stream.size() - at)));
            events += parser.drain(false).size();
        }
        events += parser.drain(true).size();
        benchmark::DoNotOptimize(events);
    }
    const qsizetype chunks = (stream.size() + chunk - 1) / chunk;
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
    // Items are chunks: the reported time per item is the cost of one append + drain.
    state.SetItemsProcessed(int64_t(state.iterations()) * chunks);
}

void BM_SSEByteParser_AnswerStream(benchmark::State &state)
{
    static const QByteArray stream = answerStream();
    feed(state, stream);
}
BENCHMARK(BM_SSEByteParser_AnswerStream)->Arg(1)->Arg(16)->Arg(256)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);

void BM_SSEByteParser_SingleHugeEvent(benchmark::State &state)
{
    static const QByteArray stream = singleHugeEvent();
    feed(state, stream);
}
BENCHMARK(BM_SSEByteParser_SingleHugeEvent)->Arg(1)->Arg(16)->Arg(256)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);

} // namespace
