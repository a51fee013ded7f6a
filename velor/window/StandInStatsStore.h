#pragma once

#include "window/MacStatsStoring.h"

// Stands in for MacStatsStore until usage statistics are built: no account record.
class StandInStatsStore final : public MacStatsStoring {
public:
    [[nodiscard]] std::optional<Entitlements> entitlements() const override { return std::nullopt; }
    QCoro::Task<> refresh() override { co_return; }
};
