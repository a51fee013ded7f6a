#pragma once

#include "context/MacSessionContextData.h"

// Stands in for the context store until the ask context and the context library are built: an
// empty snapshot, no saved phrases, no container, no knowledge; refreshes and removals do nothing.
class StandInSessionContextData final : public MacSessionContextData {
public:
    [[nodiscard]] MacSharedContextSnapshot snapshot(bool) override { return {}; }
    [[nodiscard]] std::optional<QString> snippetBody(const QString &) override { return std::nullopt; }
    [[nodiscard]] std::optional<QString> localContainerPath() override { return std::nullopt; }
    [[nodiscard]] bool hasEnabledKnowledge(const std::optional<QString> &) override { return false; }
    void scheduleLearnedTermsRefresh() override {}
    void removeDictionaryTerm(const QString &) override {}
};
