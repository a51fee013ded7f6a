// The networking core's hot path: cutting an answer's event stream into events as it arrives.
#include "network/SSEByteParser.h"

#include <benchmark/benchmark.h>

#include <QFile>

namespace {

constexpr qsizetype kStreamBytes = 4 * 1024 * 1024;

// ~4 MB (or `bytes`) of answer chunks as the backend streams them: short JSON events with Chinese
// text.
QByteArray answerStream(qsizetype bytes = kStreamBytes)
{
    const QByteArray event = QByteArray("event: answer_chunk\ndata: {\"delta\":\"") + QStringLiteral("这是一个流式回答的片段，").toUtf8()
        + "streamed answer\"}\n\n";
    QByteArray stream;
    stream.reserve(bytes + event.size());
    while (stream.size() < bytes)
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

void feed(benchmark::State &state, const QByteArray &stream, qsizetype chunk)
{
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
    feed(state, stream, state.range(0));
}
BENCHMARK(BM_SSEByteParser_AnswerStream)->Arg(1)->Arg(16)->Arg(256)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);

void BM_SSEByteParser_SingleHugeEvent(benchmark::State &state)
{
    static const QByteArray stream = singleHugeEvent();
    feed(state, stream, state.range(0));
}
BENCHMARK(BM_SSEByteParser_SingleHugeEvent)->Arg(1)->Arg(16)->Arg(256)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);

// The same stream at 1 and 16 MiB, in 16 KiB chunks: the rate stays the same when the work is
// linear in the stream's length.
void BM_SSEByteParser_StreamLength(benchmark::State &state)
{
    const QByteArray stream = answerStream(state.range(0) * 1024 * 1024);
    feed(state, stream, 16 * 1024);
}
BENCHMARK(BM_SSEByteParser_StreamLength)->ArgName("MiB")->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

// The process's resident memory in kB: now, or its peak since the peak was last reset.
qint64 residentKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.sliced(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// One 64 MiB event in 16 KiB chunks, taken out of the parser and dropped: the most resident memory
// the process gained meanwhile, as a multiple of the event's size ("peak_per_event"; the goal is
// at most 2).
void BM_SSEByteParser_PeakMemoryOfOneLargeEvent(benchmark::State &state)
{
    constexpr qsizetype kEventBytes = 64 * 1024 * 1024;
    constexpr qsizetype kChunk = 16 * 1024;
    QByteArray stream("event: answer\ndata: ");
    stream += QByteArray(kEventBytes, 'x');
    stream += "\n\n";
    double worst = 0;
    for (auto _ : state) {
        const qint64 before = residentKiB("VmRSS:");
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (before < 0 || !reset.open(QIODevice::WriteOnly) || reset.write("5") != 1) {
            state.SkipWithError("the resident memory of the process cannot be read here");
            return;
        }
        reset.close();
        qsizetype eventBytes = 0;
        {
            SSEByteParser parser;
            for (qsizetype at = 0; at < stream.size(); at += kChunk) {
                parser.append(QByteArrayView(stream).sliced(at, std::min(kChunk, stream.size() - at)));
                for (const SSEByteParser::Event &event : parser.drain(false))
                    eventBytes += event.data.size();
            }
        }
        const qint64 peak = residentKiB("VmHWM:");
        if (eventBytes != kEventBytes) {
            state.SkipWithError("the event did not come out whole");
            return;
        }
        worst = std::max(worst, double(peak - before) * 1024 / kEventBytes);
    }
    state.counters["peak_per_event"] = worst;
}
BENCHMARK(BM_SSEByteParser_PeakMemoryOfOneLargeEvent)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
