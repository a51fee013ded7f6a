/*
 * Serves the onboarding views with key texts, link opening and window placement, keeping no state
 * between calls.
 */
#include "onboarding/OnboardingBridge.h"

#include "app/LinkOpener.h"
#include "hud/HUDNoticeRules.h"
#include "onboarding/PracticeConfig.h"

#include "platform/windows/FloatingPanelSystem.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

QString OnboardingBridge::keyText(const QString &actionName) const
{
    const auto action = ShortcutAction::fromRawValue(actionName);
    return action ? OnboardingText::keyText(*action) : QString();
}

void OnboardingBridge::keepClearOfHUD(QQuickItem *item) const
{
    QQuickWindow *window = item ? item->window() : nullptr;
    if (!window)
        return;
    const QRectF inScene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRect onScreen(window->mapToGlobal(inScene.topLeft().toPoint()), inScene.size().toSize());
    // The screen holding the item's centre decides; if no screen contains it, the window stays
    // put.
    for (const FloatingPanelSystem::Screen &screen : FloatingPanelSystem::shared().screens()) {
        if (!screen.frame.contains(onScreen.center()))
            continue;
        const int hudTop = screen.available.y() + screen.available.height() - HUDNoticeRules::reachAboveVisibleBottom();
        const int overlap = onScreen.y() + onScreen.height() - hudTop;
        // An item ending at 1060 over a HUD top of 1000 overlaps by 60, so a window at y 300 moves
        // to 240. It stops at the top of the available area even if some overlap remains.
        if (overlap > 0)
            window->setY(std::max(window->y() - overlap, screen.available.y()));
        return;
    }
}

void OnboardingBridge::openURL(const QUrl &url) const
{
    LinkOpener::shared().open(url, QStringLiteral("onboarding"));
}
