#pragma once

#include "shortcuts/ShortcutManaging.h"

#include <memory>

class GlobalKeyboard;
class GlobalShortcutManager;
class SessionEvents;

// The global shortcut manager behind the application shell's interface, with the keyboard it
// listens to (X11, or one that is not available where there is no usable display).
class GlobalShortcutService final : public ShortcutManaging {
public:
    GlobalShortcutService(std::unique_ptr<GlobalKeyboard> keyboard, SessionEvents &session);
    ~GlobalShortcutService() override;

    void start(std::function<void(ShortcutAction)> onAction) override;
    void bindFeatureOffActions(ShortcutFeatureSource &source) override;
    void setCallbacks(ShortcutCallbacks callbacks) override;
    void refreshAuthorizationStatus() override;
    [[nodiscard]] QStringList bindingTexts(ShortcutAction action) const override;
    [[nodiscard]] ShortcutMap shortcuts() const override;
    [[nodiscard]] std::optional<ShortcutAction> heldAction() const override;
    [[nodiscard]] std::optional<QString> pressedBindingText(ShortcutAction action) const override;
    [[nodiscard]] GlobalShortcutManager *captureManager() override { return m_manager.get(); }

    [[nodiscard]] GlobalShortcutManager &manager() { return *m_manager; }

private:
    std::unique_ptr<GlobalKeyboard> m_keyboard; // outlives the manager
    std::unique_ptr<GlobalShortcutManager> m_manager;
};
