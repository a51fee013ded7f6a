#pragma once

#include "context/SharedContextSnapshot.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The user's context data as a voice round reads it: the shared snapshot of the round, saved
// phrases by name, whether any knowledge item is switched on, and the dictionary the dictation
// learning refreshes and undoes. GUI thread, except hasEnabledKnowledge (any thread).
class SessionContextData {
public:
    virtual ~SessionContextData() = default;

    // The shared context of a round, taken once when its processing begins.
    [[nodiscard]] virtual SharedContextSnapshot snapshot(bool knowledgeRetrieval) = 0;
    // Reads what the next snapshot needs of slow sources (the calendar) off the GUI thread, so that
    // taking it does not wait for them.
    virtual QCoro::Task<void> prepareSnapshot() { co_return; }
    // The body (untrimmed) of the first saved phrase whose trimmed name is the trimmed query;
    // none for a blank query or no match.
    [[nodiscard]] virtual std::optional<QString> snippetBody(const QString &name) = 0;
    // The local data folder; none when there is none.
    [[nodiscard]] virtual std::optional<QString> localContainerPath() = 0;
    // At least one usable knowledge item is switched on in that folder. Reads files: off the GUI
    // thread.
    [[nodiscard]] virtual bool hasEnabledKnowledge(const std::optional<QString> &containerPath) = 0;
    // The dictionary is refreshed from the server (after the learning reported an outcome).
    virtual void scheduleLearnedTermsRefresh() = 0;
    // Undo of a learned term.
    virtual void removeDictionaryTerm(const QString &term) = 0;
};
