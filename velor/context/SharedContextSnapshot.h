#pragma once

#include "context/ContextStorageKeys.h"
#include "context/ActiveSoulPayload.h"
#include "context/AskEnvironment.h"
#include "context/KnowledgeItem.h"
#include "context/Snippet.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <optional>

class Preferences;
struct AskContextSources;

// The user's context that travels with a request to the language model, built afresh from what is
// saved (the standard preferences and the knowledge file), never from the live context store. A
// value; nothing in it changes once built.
struct SharedContextSnapshot {
    QStringList dictionaryEntries;
    QList<Snippet> snippets;
    // Every item of kb.json in file order, whatever its kind or state.
    QList<KnowledgeItem> knowledgeItems;
    // The local data container; relative page-image paths of knowledge items resolve against it.
    std::optional<QUrl> containerURL;
    // The surroundings of an ask (time, place, calendar) when the round began.
    AskEnvironment environment;
    ActiveSoulPayload activeSoul;
    // The round asks the knowledge base.
    bool knowledgeRetrieval = false;

    static inline const QString kDictionaryKey = ContextStorageKeys::dictionary;
    static inline const QString kSnippetsKey = ContextStorageKeys::snippets;
    static inline const QString kKnowledgeStateKey = ContextStorageKeys::knowledgeServerState;

    // The snapshot now, from the standard preferences, the local data container and `sources`.
    // Synchronous, GUI thread; never fails (whatever cannot be read is empty).
    [[nodiscard]] static SharedContextSnapshot current(bool knowledgeRetrieval, const AskContextSources &sources);
    // The same from the given preferences and container (none: no container).
    [[nodiscard]] static SharedContextSnapshot build(bool knowledgeRetrieval, Preferences &preferences,
                                                        const std::optional<QString> &containerPath,
                                                        const AskContextSources &sources);

    // The snippet names in order, as stored; names blank after trimming are left out.
    [[nodiscard]] QStringList snippetNames() const;
    // The body of the first snippet whose trimmed name equals the trimmed query (case matters);
    // none for a blank query or no match.
    [[nodiscard]] std::optional<QString> snippetBody(const QString &name) const;

    // The snippets stored in `preferences`; empty when there is no readable list.
    [[nodiscard]] static QList<Snippet> loadSnippets(const Preferences &preferences);
    // Some item of kb.json that is not a page image is switched on (no stored state counts as on).
    // Reads files and the preferences only: any thread. Stops at the first such item.
    [[nodiscard]] static bool hasEnabledKnowledge(const std::optional<QString> &containerPath, const Preferences &preferences);
};

// The active persona as the requests carry it: a preset by its id, a custom one by its prompt.
[[nodiscard]] ActiveSoulPayload currentActiveSoulPayload(const Preferences *defaults);
