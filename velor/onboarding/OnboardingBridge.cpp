#include "onboarding/OnboardingBridge.h"

#include "app/LinkOpener.h"
#include "onboarding/PracticeConfig.h"

QString OnboardingBridge::keyText(const QString &actionName) const
{
    const auto action = ShortcutAction::fromRawValue(actionName);
    return action ? OnboardingText::keyText(*action) : QString();
}

void OnboardingBridge::openURL(const QUrl &url) const
{
    LinkOpener::shared().open(url, QStringLiteral("onboarding"));
}
