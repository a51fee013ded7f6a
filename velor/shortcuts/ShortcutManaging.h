#pragma once

#include "shortcuts/MacKeyboardShortcut.h"
#include "shortcuts/MacShortcutAction.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class MacGlobalShortcutManager;
class MacShortcutFeatureSource;

// The callbacks the application installs on the global shortcut manager at launch.
struct MacShortcutCallbacks {
    std::function<void(MacShortcutAction)> onHoldFinish;
    std::function<void(MacShortcutAction)> onHoldCancel;
    std::function<bool()> onSessionCancel;
    std::function<bool()> canStartHold;
};

// What the application shell and the main window ask of the global shortcut manager
// (MacGlobalShortcutManager).
class MacShortcutManaging : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual void start(std::function<void(MacShortcutAction)> onAction) = 0;
    virtual void bindFeatureOffActions(MacShortcutFeatureSource &source) = 0;
    virtual void setCallbacks(MacShortcutCallbacks callbacks) = 0;
    virtual void refreshAuthorizationStatus() = 0;
    // The display texts of the action's bindings, in slot order.
    [[nodiscard]] virtual QStringList bindingTexts(MacShortcutAction action) const = 0;
    // The live bindings of each action, in slot order; an action may be missing, or its list empty.
    [[nodiscard]] virtual MacShortcutMap shortcuts() const = 0;
    // The action whose keys are held down as a hold now (its round ends as they are let go).
    [[nodiscard]] virtual std::optional<MacShortcutAction> heldAction() const { return std::nullopt; }
    // The manager the settings page captures and edits bindings with; none for doubles that have
    // no real one.
    [[nodiscard]] virtual MacGlobalShortcutManager *captureManager() { return nullptr; }

Q_SIGNALS:
    // shortcuts() changed.
    void shortcutsChanged();
};
