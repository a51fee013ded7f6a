#pragma once

#include "context/MacSessionContextData.h"

#include <functional>

// Stands in for the ask context until it is built: an empty snapshot, no saved phrases, no
// container, no knowledge. The dictionary's learned-terms refresh and undo go to the context store
// when the application gives them.
class StandInSessionContextData final : public MacSessionContextData {
public:
    StandInSessionContextData() = default;
    StandInSessionContextData(std::function<void()> learnedTermsRefresh, std::function<void(const QString &)> removeTerm)
        : m_learnedTermsRefresh(std::move(learnedTermsRefresh)), m_removeTerm(std::move(removeTerm))
    {
    }

    [[nodiscard]] MacSharedContextSnapshot snapshot(bool) override { return {}; }
    [[nodiscard]] std::optional<QString> snippetBody(const QString &) override { return std::nullopt; }
    [[nodiscard]] std::optional<QString> localContainerPath() override { return std::nullopt; }
    [[nodiscard]] bool hasEnabledKnowledge(const std::optional<QString> &) override { return false; }
    void scheduleLearnedTermsRefresh() override
    {
        if (m_learnedTermsRefresh)
            m_learnedTermsRefresh();
    }
    void removeDictionaryTerm(const QString &term) override
    {
        if (m_removeTerm)
            m_removeTerm(term);
    }

private:
    std::function<void()> m_learnedTermsRefresh;
    std::function<void(const QString &)> m_removeTerm;
};
