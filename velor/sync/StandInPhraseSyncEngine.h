#pragma once

#include "sync/PhraseSyncRunning.h"

// Stands in for the phrase sync engine until phrase sync is built: a pass sends nothing and
// reports that it did not complete, so the phrases kind is never taken for synchronised.
class StandInPhraseSyncEngine final : public PhraseSyncRunning {
public:
    explicit StandInPhraseSyncEngine(PhraseSyncAdapters adapters) : m_adapters(std::move(adapters)) {}
    QCoro::Task<bool> run() override { co_return false; }

    [[nodiscard]] static PhraseSyncEngineFactory factory()
    {
        return [](PhraseSyncAdapters adapters) { return std::make_shared<StandInPhraseSyncEngine>(std::move(adapters)); };
    }

private:
    PhraseSyncAdapters m_adapters;
};
