#pragma once

#include "core/Log.h"
#include "onboarding/MacTutorialPresenting.h"

// Until onboarding exists: logs the request and opens nothing, so the tutorial is over at once.
class StandInTutorialSheet final : public MacTutorialPresenting {
public:
    void presentTutorial(std::function<void()> onFinish) override
    {
        qCInfo(lcApp).noquote() << "MAC-ONBOARDING tutorial not available yet";
        if (onFinish)
            onFinish();
    }
};
