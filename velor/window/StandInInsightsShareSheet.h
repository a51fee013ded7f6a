#pragma once

#include "core/Log.h"
#include "window/MacInsightsSharePresenting.h"

// Until the usage insights exist: logs the request and opens nothing, so the sheet is closed at once.
class StandInInsightsShareSheet final : public MacInsightsSharePresenting {
public:
    void presentInsightsShareSheet(std::optional<UserStats> stats, std::function<void()> onDismissed) override
    {
        qCInfo(lcApp).noquote() << QStringLiteral("MAC-INSIGHTS share sheet not available yet stats=%1")
                                       .arg(stats ? QStringLiteral("present") : QStringLiteral("none"));
        if (onDismissed)
            onDismissed();
    }
};
