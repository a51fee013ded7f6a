#pragma once

#include "shortcuts/MacShortcutAction.h"

#include <QString>
#include <QStringList>

#include <functional>

class MacShortcutFeatureSource;

// The callbacks the application installs on the global shortcut manager at launch.
struct MacShortcutCallbacks {
    std::function<void(MacShortcutAction)> onHoldFinish;
    std::function<void(MacShortcutAction)> onHoldCancel;
    std::function<bool()> onSessionCancel;
    std::function<bool()> canStartHold;
};

// What the application shell asks of the global shortcut manager (MacGlobalShortcutManager).
class MacShortcutManaging {
public:
    virtual ~MacShortcutManaging() = default;
    virtual void start(std::function<void(MacShortcutAction)> onAction) = 0;
    virtual void bindFeatureOffActions(MacShortcutFeatureSource &source) = 0;
    virtual void setCallbacks(MacShortcutCallbacks callbacks) = 0;
    virtual void refreshAuthorizationStatus() = 0;
    // The display texts of the action's bindings, in slot order.
    [[nodiscard]] virtual QStringList bindingTexts(MacShortcutAction action) const = 0;
};
