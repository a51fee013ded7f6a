#pragma once

#include <functional>

// The quick-start tutorial (MacOnboardingView) as the dashboard opens it: a sheet over the main
// window that starts at its welcome step. GUI thread.
class MacTutorialPresenting {
public:
    virtual ~MacTutorialPresenting() = default;
    // `onFinish` runs once the tutorial is finished or closed; nothing else is written then.
    virtual void presentTutorial(std::function<void()> onFinish) = 0;
};
