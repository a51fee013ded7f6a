#include "onboarding/MacOnboardingTutorialSheet.h"

void MacOnboardingTutorialSheet::presentTutorial(std::function<void()> onFinish)
{
    m_onFinish = std::move(onFinish);
    if (m_presented)
        return;
    m_presented = true;
    Q_EMIT presentedChanged();
}

void MacOnboardingTutorialSheet::finish()
{
    if (!m_presented)
        return;
    m_presented = false;
    Q_EMIT presentedChanged();
    if (auto onFinish = std::exchange(m_onFinish, {}))
        onFinish();
}
