#pragma once

#include "core/Log.h"
#include "feedback/MacFeedbackSheetPresenting.h"

// Until the feedback form exists: logs the request and sends nothing.
class StandInFeedbackSheetPresenter final : public MacFeedbackSheetPresenting {
public:
    void presentFeedback(const MacInteractionLog &log, const std::optional<QString> &, std::function<void()>) override
    {
        qCInfo(lcHistory).noquote() << QStringLiteral("feedback form not available yet id=%1").arg(log.id);
    }
};
