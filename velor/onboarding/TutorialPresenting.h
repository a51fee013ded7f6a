#pragma once

#include <functional>

// The quick-start tutorial (OnboardingView) as the dashboard opens it: a sheet over the main
// window that starts at its welcome step. GUI thread.
class TutorialPresenting {
public:
    virtual ~TutorialPresenting() = default;
    // `onFinish` runs once the tutorial is finished or closed; nothing else is written then.
    virtual void presentTutorial(std::function<void()> onFinish) = 0;
};
