// The backend endpoints' heavy answers: the server history the history sync asks for (500 logs),
// the local history entries it merges them into, and a large knowledge list.
#include "context/KnowledgeItemStatus.h"
#include "history/InteractionLog.h"
#include "context/KnowledgeItem.h"
#include "history/ServerInteractionLog.h"
#include "network/WireList.h"

#include <benchmark/benchmark.h>

namespace {

// Encodes an answer with the given number of logs. Indexes divisible by 3 become dictations and
// the rest asks, so 500 logs hold 167 dictations and 333 asks, with createdAt rising by 1000 from
// one log to the next.
QByteArray interactionLogsBody(int count)
{
    Json::Value logs = Json::Value::array();
    for (int i = 0; i < count; ++i) {
        logs.push_back({{"kind", i % 3 == 0 ? "dictate" : "ask"},
                        {"clientRequestId", "REQ-" + std::to_string(i)},
                        {"historyEntry", true},
                        {"inputText", "今天下午三点的会议改到几点了？"},
                        {"outputText", "会议改到了四点半，在三楼的会议室。Meeting moved to 4:30."},
                        {"createdAt", 1700000000000.0 + i * 1000},
                        {"deviceId", "device-1"},
                        {"platform", "mac"},
                        {"sourceVerb", "说说"}});
    }
    return Json::encode(Json::Value{{"logs", logs}, {"clearedAt", nullptr}});
}

void BM_InteractionLogs_Decode(benchmark::State &state)
{
    // The body is made before the loop, so generating and encoding it is not timed.
    const QByteArray body = interactionLogsBody(int(state.range(0)));
    for (auto _ : state) {
        const Json::Value json = Json::parseOrThrow(body);
        const auto logs = WireList::require<ServerInteractionLog>(json, "logs");
        benchmark::DoNotOptimize(logs.size());
    }
    // Counts logs as items, so the reported rate is logs per second: each pass adds 500 with the
    // registered argument.
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    state.SetBytesProcessed(int64_t(state.iterations()) * body.size());
}
BENCHMARK(BM_InteractionLogs_Decode)->Arg(500)->Unit(benchmark::kMicrosecond);

// One local entry written and read back, as the history store keeps them.
void BM_HistoryEntry_RoundTrip(benchmark::State &state)
{
    InteractionLog log;
    log.id = 42;
    log.kind = InteractionKind::ask;
    log.requestId = QStringLiteral("0F8B1A52-3C1E-4C1D-9A3E-2B7F5D6E8A90");
    log.inputText = QStringLiteral("今天下午三点的会议改到几点了？");
    log.outputText = QStringLiteral("**会议**改到了四点半，在三楼的会议室。");
    log.createdAt = 1712345678901.0;
    log.audioFilename = QStringLiteral("clip-42.opus");
    // Each pass covers both directions: the entry to JSON bytes, then the bytes parsed and decoded
    // into a new entry. The source entry is filled once and reused.
    for (auto _ : state) {
        const QByteArray bytes = Json::encode(log.encode());
        const InteractionLog back = InteractionLog::decode(Json::parseOrThrow(bytes));
        benchmark::DoNotOptimize(back.id);
    }
}
BENCHMARK(BM_HistoryEntry_RoundTrip);

// The knowledge list answer: the items and, from the same bytes, their server states.
void BM_KnowledgeList_Decode(benchmark::State &state)
{
    Json::Value items = Json::Value::array();
    // The length matches the "chars" value in each item's index; with 200 items the texts alone
    // come to 800,000 bytes.
    const std::string text(4000, 'x');
    for (int i = 0; i < state.range(0); ++i) {
        // The fixed prefix is 24 characters and the zero-padded number 12, which makes 36 plus the
        // terminating null. Index 7 ends in 000000000007, so the ids are unique and equally long.
        char id[37];
        std::snprintf(id, sizeof id, "0f8b1a52-3c1e-4c1d-9a3e-%012d", i);
        items.push_back({{"id", id}, {"kind", "text"}, {"title", "笔记"}, {"addedAt", 1700000000000.0},
                         {"extractedText", text}, {"enabled", true},
                         {"index", {{"status", "ready"}, {"chars", 4000}}}});
    }
    const QByteArray body = Json::encode(Json::Value{{"items", items}});
    for (auto _ : state) {
        const Json::Value json = Json::parseOrThrow(body);
        // The sum of the title lengths makes the kept value depend on every decoded item, so the
        // decoding cannot be dropped as unused work.
        qsizetype count = 0;
        for (const Json::Value &item : json.at("items"))
            count += KnowledgeItem::decode(item, KnowledgeItem::DateRule::knowledgeTimestamp).title.size();
        // Takes the raw bytes and not the parsed value above, so a pass measures the item decoding
        // and this separate reading of the whole body together.
        const auto statuses = KnowledgeItemStatus::parseItemsResponse(body);
        benchmark::DoNotOptimize(count + statuses->size());
    }
    // The body is counted once per pass, although both the item decoding and the status parsing
    // start from it.
    state.SetBytesProcessed(int64_t(state.iterations()) * body.size());
}
BENCHMARK(BM_KnowledgeList_Decode)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace
