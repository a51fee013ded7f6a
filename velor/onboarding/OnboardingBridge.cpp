#include "onboarding/OnboardingBridge.h"

#include "onboarding/PracticeConfig.h"

#include "platform/desktop/UrlOpener.h"

QString OnboardingBridge::keyText(const QString &actionName) const
{
    const auto action = ShortcutAction::fromRawValue(actionName);
    return action ? OnboardingText::keyText(*action) : QString();
}

void OnboardingBridge::openURL(const QUrl &url) const
{
    UrlOpener::shared().open(url);
}
