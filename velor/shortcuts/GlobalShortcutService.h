#pragma once

#include "shortcuts/MacShortcutManaging.h"

#include <memory>

class GlobalKeyboard;
class MacGlobalShortcutManager;
class SessionEvents;

// The global shortcut manager behind the application shell's interface, with the keyboard it
// listens to (X11, or one that is not available where there is no usable display).
class MacGlobalShortcutService final : public MacShortcutManaging {
public:
    MacGlobalShortcutService(std::unique_ptr<GlobalKeyboard> keyboard, SessionEvents &session);
    ~MacGlobalShortcutService() override;

    void start(std::function<void(MacShortcutAction)> onAction) override;
    void bindFeatureOffActions(MacShortcutFeatureSource &source) override;
    void setCallbacks(MacShortcutCallbacks callbacks) override;
    void refreshAuthorizationStatus() override;
    [[nodiscard]] QStringList bindingTexts(MacShortcutAction action) const override;
    [[nodiscard]] MacShortcutMap shortcuts() const override;
    [[nodiscard]] std::optional<MacShortcutAction> heldAction() const override;
    [[nodiscard]] MacGlobalShortcutManager *captureManager() override { return m_manager.get(); }

    [[nodiscard]] MacGlobalShortcutManager &manager() { return *m_manager; }

private:
    std::unique_ptr<GlobalKeyboard> m_keyboard; // outlives the manager
    std::unique_ptr<MacGlobalShortcutManager> m_manager;
};
