#pragma once

#include "sync/PhraseItem.h"
#include "sync/PhraseMutation.h"
#include "sync/PhraseServerList.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// What the phrase sync engine is built with: the backend, the local phrase list and the account
// tag, all supplied by the context store.
struct PhraseSyncAdapters {
    std::function<QCoro::Task<PhraseServerList>()> fetch;                 // GET me/phrases
    std::function<QCoro::Task<PhraseServerList>(PhraseMutation)> push;    // POST me/phrases/mutations
    std::function<QCoro::Task<>(QList<PhraseItem>)> putLegacy;            // PUT me/phrases
    std::function<QList<PhraseItem>()> read;
    std::function<void(QList<PhraseItem>)> write;
    std::function<QCoro::Task<std::optional<QString>>()> currentAccountTag; // none when signed out
    std::function<void(const QString &)> log;                               // the "phrases-sync" log
};

// The phrase sync engine as the context store drives it: one pass at a time between the outbox,
// the local list and the backend.
class PhraseSyncRunning {
public:
    virtual ~PhraseSyncRunning() = default;
    // One pass, after any pass already running (a call while one waits joins it); true when the
    // pass completed.
    virtual QCoro::Task<bool> run() = 0;
};

using PhraseSyncEngineFactory = std::function<std::shared_ptr<PhraseSyncRunning>(PhraseSyncAdapters)>;
