#include "onboarding/MacOnboardingBridge.h"

#include "onboarding/MacPracticeConfig.h"

#include "platform/desktop/UrlOpener.h"

QString MacOnboardingBridge::keyText(const QString &actionName) const
{
    const auto action = MacShortcutAction::fromRawValue(actionName);
    return action ? MacOnboardingText::keyText(*action) : QString();
}

void MacOnboardingBridge::openURL(const QUrl &url) const
{
    UrlOpener::shared().open(url);
}
