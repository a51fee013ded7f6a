#pragma once

#include "window/StatsStoring.h"

// A statistics store that publishes the account limits it is given (none by default), and the
// account record when a test sets one; refresh() only counts.
class FakeStatsStore final : public StatsStoring {
public:
    std::optional<Entitlements> entitlements() const override { return current; }
    std::optional<QuotaSnapshot> quota() const override { return record; }
    QCoro::Task<> refresh() override
    {
        ++refreshes;
        co_return;
    }
    void publish(std::optional<Entitlements> record)
    {
        current = std::move(record);
        Q_EMIT quotaChanged();
    }
    void publishRecord(std::optional<QuotaSnapshot> snapshot)
    {
        current = snapshot ? snapshot->entitlements : std::nullopt;
        record = std::move(snapshot);
        Q_EMIT quotaChanged();
    }
    std::optional<Entitlements> current;
    std::optional<QuotaSnapshot> record;
    int refreshes = 0;
};
