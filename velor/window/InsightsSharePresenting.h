#pragma once

#include "network/UserStats.h"

#include <functional>
#include <optional>

// The insights share sheet (InsightsShareSheet) as the dashboard opens it: over the main window,
// with the usage totals the statistics store holds (none before they loaded). GUI thread.
class InsightsSharePresenting {
public:
    virtual ~InsightsSharePresenting() = default;
    // `onDismissed` runs once the sheet is closed again.
    virtual void presentInsightsShareSheet(std::optional<UserStats> stats, std::function<void()> onDismissed) = 0;
};
