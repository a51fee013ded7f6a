// The phrase sync engine's own work in one pass, on a transport that answers at once: 1,000 local
// phrases, 1,000 on the server (half of them by the same names, without ids), 450 pending edits
// reconciled, the local-only phrases topped up, everything pushed in mutations of 200 and laid
// over the fetched list; then applying 450 operations to a list of 1,000 phrases on its own, and
// one reorder of a whole list of 2,000.
#include "platform/preferences/Preferences.h"
#include "sync/PhraseSyncEngine.h"

#include <QUuid>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

QList<PhraseItem> localPhrases()
{
    QList<PhraseItem> items;
    for (int i = 0; i < 1'000; ++i)
        items.append({QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), QStringLiteral("短语 %1").arg(i),
                      QStringLiteral("正文 %1").arg(i)});
    return items;
}

PhraseServerList serverPhrases()
{
    PhraseServerList list;
    for (int i = 0; i < 1'000; ++i) {
        if (i % 2 == 0)
            list.items.append({std::nullopt, QStringLiteral("短语 %1").arg(i), QStringLiteral("服务器 %1").arg(i)});
        else
            list.items.append({QStringLiteral("srv-%1").arg(i), QStringLiteral("别处 %1").arg(i), QStringLiteral("正文")});
    }
    list.rev = 1;
    return list;
}

QList<PhraseOp> pendingEdits(const QList<PhraseItem> &local)
{
    QList<PhraseOp> ops;
    for (int i = 0; i < 450; ++i) {
        const PhraseItem &item = local[(i * 7) % local.size()];
        if (i % 10 == 9)
            ops.append(PhraseOp::remove(item.id, item.name));
        else if (i % 10 == 8)
            ops.append(PhraseOp::reorder({item.id, local[i].id}));
        else
            ops.append(PhraseOp::upsert(item.id, item.name, QStringLiteral("改过 %1").arg(i)));
    }
    return ops;
}

void BM_PhraseSyncPass(benchmark::State &state)
{
    auto preferences = Preferences::inMemory();
    const PhraseOutboxStore store(preferences.get());
    const QList<PhraseItem> original = localPhrases();
    const PhraseServerList server = serverPhrases();
    QList<PhraseItem> local;
    int pushes = 0;
    PhraseSyncAdapters adapters;
    // Copies: GCC 12 moves from a captured variable named alone in a lambda's co_return.
    adapters.fetch = [&]() -> QCoro::Task<PhraseServerList> { co_return PhraseServerList(server); };
    adapters.push = [&](PhraseMutation) -> QCoro::Task<PhraseServerList> {
        ++pushes;
        co_return PhraseServerList(server);
    };
    adapters.putLegacy = [](QList<PhraseItem>) -> QCoro::Task<> { co_return; };
    adapters.read = [&] { return local; };
    adapters.write = [&](QList<PhraseItem> items) { local = std::move(items); };
    adapters.currentAccountTag = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("acct"); };
    adapters.log = [](const QString &) {};
    const auto engine = std::make_shared<PhraseSyncEngine>(store, adapters);
    const QList<PhraseOp> edits = pendingEdits(original);
    for (auto _ : state) {
        state.PauseTiming();
        local = original;
        PhraseOutbox outbox;
        outbox.open = edits;
        store.save(outbox);
        pushes = 0;
        state.ResumeTiming();
        QCoro::Task<bool> pass = engine->sync();
        if (!pass.isReady())
            throw std::logic_error("the pass waited on an instant transport");
        benchmark::DoNotOptimize(local.size());
    }
    if (pushes < 3)
        throw std::logic_error("the pass did not push the edits");
}
BENCHMARK(BM_PhraseSyncPass)->Unit(benchmark::kMillisecond);

void BM_ApplyPhraseOps(benchmark::State &state)
{
    const QList<PhraseItem> local = localPhrases();
    const QList<PhraseOp> edits = pendingEdits(local);
    for (auto _ : state)
        benchmark::DoNotOptimize(applyPhraseOps(edits, local).size());
}
BENCHMARK(BM_ApplyPhraseOps)->Unit(benchmark::kMillisecond);

// A drag that rewrites the whole order: one reorder naming all of 2,000 phrases, last first.
void BM_ReorderWholeList(benchmark::State &state)
{
    QList<PhraseItem> local = localPhrases();
    local += localPhrases();
    QStringList reversed;
    for (qsizetype i = local.size() - 1; i >= 0; --i)
        reversed.append(local[i].id.toLower());
    const QList<PhraseOp> reorder{PhraseOp::reorder(reversed)};
    for (auto _ : state)
        benchmark::DoNotOptimize(applyPhraseOps(reorder, local).size());
    if (applyPhraseOps(reorder, local).first().id != local.last().id)
        throw std::logic_error("the reorder did not put the last phrase first");
}
BENCHMARK(BM_ReorderWholeList)->Unit(benchmark::kMillisecond);

} // namespace
