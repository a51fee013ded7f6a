/*
 * Opens and closes the tutorial sheet, holding the caller's callback in between; a second present
 * while open only replaces that callback.
 */
#include "onboarding/OnboardingTutorialSheet.h"

void OnboardingTutorialSheet::presentTutorial(std::function<void()> onFinish)
{
    m_onFinish = std::move(onFinish);
    if (m_presented)
        return;
    m_presented = true;
    Q_EMIT presentedChanged();
}

void OnboardingTutorialSheet::finish()
{
    if (!m_presented)
        return;
    m_presented = false;
    Q_EMIT presentedChanged();
    // Emptied before the call, so the callback runs once and may itself present the tutorial
    // again.
    if (auto onFinish = std::exchange(m_onFinish, {}))
        onFinish();
}
