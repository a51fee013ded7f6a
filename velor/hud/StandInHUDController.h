#pragma once

#include "core/Log.h"
#include "hud/MacHUDControlling.h"

// Stands in for MacHUDController until the HUD overlay is built: shows nothing, logs what it was
// asked to show (lengths only).
class StandInHUDController final : public MacHUDControlling {
public:
    [[nodiscard]] std::optional<PanelID> panel() const override { return std::nullopt; }
    bool runActiveCancel() override { return false; }
    void showStatus(const QString &text, MacShortcutHUDView::Mode) override
    {
        qCInfo(lcHUD).noquote() << "MAC-HUD stand-in status" << LoggedLength(text);
    }
    PanelID showNotice(const QString &message, const std::optional<QString> &, std::function<void()>,
                       std::optional<std::chrono::milliseconds>) override
    {
        qCInfo(lcHUD).noquote() << "MAC-HUD stand-in notice" << LoggedLength(message);
        return ++m_lastPanel;
    }
    void dismiss() override {}
    void setBasicTipShortcut(ShortcutTextProvider provider) override { m_tipShortcut = std::move(provider); }

private:
    PanelID m_lastPanel = 0;
    ShortcutTextProvider m_tipShortcut;
};
