// The context store's local work. Budgets on the CI machine: reloading 10,000 words with 100
// pending journal mutations below 10 ms; the local part of a knowledge run with 20 items of
// 32,768 characters (kb.json read four times, the syncable list compared with the last-synced one,
// kb.json written once) below 30 ms.
#include "context/KnowledgeFile.h"
#include "context/MacContextStore.h"

#include "platform/preferences/Preferences.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

MacContextStoreServices services(Preferences &preferences, const QString &container)
{
    MacContextStoreServices s;
    s.defaults = &preferences;
    s.container = [container] { return std::optional<QString>(container); };
    s.sessionToken = [] { return std::optional<QString>(); };
    s.makePhraseEngine = [](PhraseSyncAdapters) -> std::shared_ptr<PhraseSyncRunning> { return nullptr; };
    return s;
}

void BM_ReloadDictionary(benchmark::State &state)
{
    auto preferences = Preferences::inMemory();
    QTemporaryDir dir;
    QStringList words;
    for (int i = 0; i < 10'000; ++i)
        words << QStringLiteral("词%1").arg(i);
    MacContextStore::saveDictionary(words, *preferences);
    MacContextStore store(services(*preferences, dir.path()));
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

void BM_KnowledgeRunLocalPart(benchmark::State &state)
{
    auto preferences = Preferences::inMemory();
    QTemporaryDir dir;
    QList<MacKnowledgeItem> items;
    for (int i = 0; i < 20; ++i) {
        MacKnowledgeItem item;
        item.id = QUuid::createUuid();
        item.title = QStringLiteral("条目 %1").arg(i);
        item.extractedText = QString(32'768, QChar(u'文'));
        items << item;
    }
    KnowledgeFile::write(dir.path(), items);
    preferences->setValue(MacContextStore::kKnowledgeSeededKey, true);
    preferences->setValue(MacContextStore::kKnowledgeLastSyncedKey, KnowledgeFile::encode(items));
    MacContextStore store(services(*preferences, dir.path()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.knowledgeHasLocalChanges());
        for (int read = 0; read < 3; ++read)
            benchmark::DoNotOptimize(store.loadKnowledgeFile().items.size());
        KnowledgeFile::write(dir.path(), MacContextStore::knowledgeListToStore(items, items));
    }
}
BENCHMARK(BM_KnowledgeRunLocalPart)->Unit(benchmark::kMillisecond);

} // namespace
