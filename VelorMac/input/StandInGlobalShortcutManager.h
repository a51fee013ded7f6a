/*
 * Takes the shortcut manager's calls and stores the callbacks it is given, but never invokes them,
 * so no shortcut action is ever delivered through it.
 */
#pragma once

#include "core/Log.h"
#include "input/MacShortcutManaging.h"

// Stands in for MacGlobalShortcutManager until global shortcuts are built: listens to nothing.
class StandInGlobalShortcutManager final : public MacShortcutManaging {
public:
    void start(std::function<void(MacShortcutAction)> onAction) override
    {
        m_onAction = std::move(onAction);
        qCInfo(lcHotkey).noquote() << "MAC-HOTKEY stand-in start";
    }
    void bindFeatureOffActions(MacShortcutFeatureSource &) override {}
    void setCallbacks(MacShortcutCallbacks callbacks) override { m_callbacks = std::move(callbacks); }
    void refreshAuthorizationStatus() override {}
    // The list is empty for every action, so callers must cope with an action without binding
    // texts.
    [[nodiscard]] QStringList bindingTexts(MacShortcutAction) const override { return {}; }

private:
    std::function<void(MacShortcutAction)> m_onAction;
    MacShortcutCallbacks m_callbacks;
};
