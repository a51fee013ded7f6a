#pragma once

#include "network/UserStats.h"

#include <functional>
#include <optional>

// The insights share sheet (MacInsightsShareSheet) as the dashboard opens it: over the main window,
// with the usage totals the statistics store holds (none before they loaded). GUI thread.
class MacInsightsSharePresenting {
public:
    virtual ~MacInsightsSharePresenting() = default;
    // `onDismissed` runs once the sheet is closed again.
    virtual void presentInsightsShareSheet(std::optional<UserStats> stats, std::function<void()> onDismissed) = 0;
};
