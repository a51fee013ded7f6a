#pragma once

#include "window/MacStatsStoring.h"

// A statistics store that publishes the account limits it is given (none by default).
class FakeStatsStore final : public MacStatsStoring {
public:
    std::optional<Entitlements> entitlements() const override { return current; }
    QCoro::Task<> refresh() override { co_return; }
    void publish(std::optional<Entitlements> record)
    {
        current = std::move(record);
        Q_EMIT quotaChanged();
    }
    std::optional<Entitlements> current;
};
