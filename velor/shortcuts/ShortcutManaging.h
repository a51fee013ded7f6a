#pragma once

#include "shortcuts/KeyboardShortcut.h"
#include "shortcuts/ShortcutAction.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class GlobalShortcutManager;
class ShortcutFeatureSource;

// The callbacks the application installs on the global shortcut manager at launch.
struct ShortcutCallbacks {
    std::function<void(ShortcutAction)> onHoldFinish;
    std::function<void(ShortcutAction)> onHoldCancel;
    std::function<bool()> onSessionCancel;
    std::function<bool()> canStartHold;
    std::function<void(quint64 sinceNs)> onShortcutKeysDown;
    std::function<void()> onShortcutKeysUp;
};

// What the application shell and the main window ask of the global shortcut manager
// (GlobalShortcutManager).
class ShortcutManaging : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual void start(std::function<void(ShortcutAction)> onAction) = 0;
    virtual void bindFeatureOffActions(ShortcutFeatureSource &source) = 0;
    virtual void setCallbacks(ShortcutCallbacks callbacks) = 0;
    virtual void refreshAuthorizationStatus() = 0;
    // The display texts of the action's bindings, in slot order.
    [[nodiscard]] virtual QStringList bindingTexts(ShortcutAction action) const = 0;
    // The live bindings of each action, in slot order; an action may be missing, or its list empty.
    [[nodiscard]] virtual ShortcutMap shortcuts() const = 0;
    // The action whose keys are held down as a hold now (its round ends as they are let go).
    [[nodiscard]] virtual std::optional<ShortcutAction> heldAction() const { return std::nullopt; }
    // The display text of the binding whose keys started the action's latest press; none when
    // that is not known.
    [[nodiscard]] virtual std::optional<QString> pressedBindingText(ShortcutAction) const { return std::nullopt; }
    // The manager the settings page captures and edits bindings with; none for doubles that have
    // no real one.
    [[nodiscard]] virtual GlobalShortcutManager *captureManager() { return nullptr; }

Q_SIGNALS:
    // shortcuts() changed.
    void shortcutsChanged();
    // heldAction() changed.
    void heldActionChanged();
};
