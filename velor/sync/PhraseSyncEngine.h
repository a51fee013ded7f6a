#pragma once

#include "core/SharedTask.h"
#include "sync/PhraseOutbox.h"
#include "sync/PhraseServerList.h"
#include "sync/PhraseSyncRunning.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class Preferences;

// Brings the phrase outbox to the server and the server's list back. A pass binds the outbox to
// the signed-in account, reconciles with the server's list until it is adopted, pushes the sealed
// mutations one at a time (the whole list for a server without item-by-item sync) and rewrites
// the local list as the server's with the pending operations on top. Passes never overlap: one
// runs and at most one waits, shared by every caller that arrives while it waits.
//
// GUI thread only. After every wait the outbox is loaded again and the account checked; sealed
// mutations are changed by id, so edits made meanwhile (appended to `open`) are kept. Always
// owned by a shared_ptr (a pass keeps its engine alive).
class PhraseSyncEngine final : public PhraseSyncRunning, public std::enable_shared_from_this<PhraseSyncEngine> {
public:
    static constexpr int kMutationLimit = 200;
    static constexpr int kPushesPerPass = 64;

    PhraseSyncEngine(PhraseOutboxStore outbox, PhraseSyncAdapters adapters);

    // True when at the end of the pass nothing was pending and the local list had been rewritten
    // from the server's; false otherwise (signed out, fetch or push failed, account changed, work
    // left after the push limit).
    QCoro::Task<bool> sync();
    QCoro::Task<bool> run() override { return sync(); }

    [[nodiscard]] int runCount() const { return m_runCount; }

    // Engines over the preferences' outbox, for the context store.
    [[nodiscard]] static PhraseSyncEngineFactory factory(Preferences *defaults);

private:
    struct Outcome {
        bool drained = false;
        bool pushed = false;
        bool stale = false;
    };

    QCoro::Task<bool> queuedPass(SharedTask<bool> previous);
    QCoro::Task<bool> runPass();
    QCoro::Task<bool> isStillCurrent(QString account);
    // The server's list; none when the fetch failed (logged) or the account changed meanwhile.
    QCoro::Task<std::optional<PhraseServerList>> fetchServerList(QString account);
    QCoro::Task<Outcome> pushPending(QString account);
    QCoro::Task<Outcome> pushWholeList(QString account);
    void log(const QString &line) const;

    PhraseOutboxStore m_outbox;
    PhraseSyncAdapters m_adapters;
    SharedTask<bool> m_tail;
    SharedTask<bool> m_waiting;
    int m_runCount = 0;
};
