// The context store's own work. Budgets on the CI machine: reloading 10,000 words with 100
// pending journal mutations below 10 ms; a knowledge run with 20 items of 32,768 characters on a
// client that answers at once (kb.json read four times, the syncable list compared with the
// last-synced one, the server's list merged; the server sends what the device holds, so neither
// kb.json nor the last-synced list is written again) below 30 ms.
#include "context/KnowledgeFile.h"
#include "OfflineContextServices.h"
#include "context/ContextStore.h"

#include "platform/preferences/Preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A backend whose knowledge list is `items` and that takes every push, answering at once, so the
// run measures the store and not the network.
class InstantKnowledgeClient final : public BackendClient {
public:
    InstantKnowledgeClient(const QNetworkAccessManager &manager, QList<KnowledgeItem> items)
        : BackendClient([] { return QUrl(QStringLiteral("http://127.0.0.1:9")); }, [] { return QStringLiteral("token"); },
                           manager),
          m_items(std::move(items))
    {
    }
    QCoro::Task<KnowledgeList> fetchKnowledge() override { co_return KnowledgeList{m_items, std::nullopt}; }
    QCoro::Task<QList<KnowledgeItem>> putKnowledge(QList<KnowledgeItem> items, QStringList) override { co_return items; }

private:
    QList<KnowledgeItem> m_items;
};

void BM_ReloadDictionary(benchmark::State &state)
{
    auto preferences = Preferences::inMemory();
    QTemporaryDir dir;
    QStringList words;
    for (int i = 0; i < 10'000; ++i)
        words << QStringLiteral("词%1").arg(i);
    ContextStore::saveDictionary(words, *preferences);
    ContextStore store(offlineContextServices(*preferences, dir.path()));
    QList<DictionaryMutation> pending;
    for (int i = 0; i < 100; ++i)
        pending.append({QStringLiteral("M%1").arg(i), {QStringLiteral("新%1").arg(i)}, {words[i * 7]}});
    store.dictionaryJournal().save(pending);
    for (auto _ : state) {
        store.reloadDictionary();
        benchmark::DoNotOptimize(store.dictionaryEntries().size());
    }
}
BENCHMARK(BM_ReloadDictionary)->Unit(benchmark::kMillisecond);

void BM_KnowledgeRun(benchmark::State &state)
{
    auto preferences = Preferences::inMemory();
    QTemporaryDir dir;
    QList<KnowledgeItem> items;
    for (int i = 0; i < 20; ++i) {
        KnowledgeItem item;
        item.id = QUuid::createUuid();
        item.title = QStringLiteral("条目 %1").arg(i);
        item.extractedText = QString(32'768, QChar(u'文'));
        items << item;
    }
    KnowledgeFile::write(dir.path(), items);
    preferences->setValue(ContextStore::kKnowledgeSeededKey, true);
    preferences->setValue(ContextStore::kKnowledgeLastSyncedKey, KnowledgeFile::encode(items));
    ContextStore store(offlineContextServices(*preferences, dir.path()));
    QNetworkAccessManager manager;
    const auto client = std::make_shared<InstantKnowledgeClient>(manager, items);
    for (auto _ : state) {
        QCoro::Task<bool> run = store.syncKnowledge(client);
        // The client never suspends, so the run is over when the call returns.
        if (!run.isReady()) {
            state.SkipWithError("the knowledge run waited");
            break;
        }
        bool synced = false;
        [&]() -> QCoro::Task<> { synced = co_await run; }();
        if (!synced) {
            state.SkipWithError("the knowledge run failed");
            break;
        }
    }
}
BENCHMARK(BM_KnowledgeRun)->Unit(benchmark::kMillisecond);

} // namespace
