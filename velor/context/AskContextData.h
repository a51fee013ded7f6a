#pragma once

#include "context/AskContextSources.h"
#include "context/SessionContextData.h"

#include <functional>

class Preferences;

// The user's context data for the voice rounds, read from what is saved: snapshots with the
// calendar and the place of `sources`, saved phrases, the knowledge switch check. The dictionary
// operations go to the context library's hooks (none: nothing happens).
class AskContextData final : public SessionContextData {
public:
    struct DictionaryHooks {
        std::function<void()> refreshLearnedTerms;
        std::function<void(const QString &)> removeTerm;
    };

    // `preferences`: the standard preferences (none: Preferences::standard() at each call).
    explicit AskContextData(AskContextSources sources, Preferences *preferences = nullptr);

    void setDictionaryHooks(DictionaryHooks hooks) { m_hooks = std::move(hooks); }

    [[nodiscard]] SharedContextSnapshot snapshot(bool knowledgeRetrieval) override;
    QCoro::Task<void> prepareSnapshot() override;
    [[nodiscard]] std::optional<QString> snippetBody(const QString &name) override;
    [[nodiscard]] std::optional<QString> localContainerPath() override;
    [[nodiscard]] bool hasEnabledKnowledge(const std::optional<QString> &containerPath) override;
    void scheduleLearnedTermsRefresh() override;
    void removeDictionaryTerm(const QString &term) override;

private:
    [[nodiscard]] Preferences &preferences() const;

    AskContextSources m_sources;
    Preferences *m_preferences = nullptr;
    DictionaryHooks m_hooks;
};
