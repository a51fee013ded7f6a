#pragma once

#include "hud/MacShortcutHUDView.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// What the application shell asks of the HUD overlay (MacHUDController implements it).
class MacHUDControlling {
public:
    // Identifies one panel the HUD has up (a notice, the capsule …); 0 is never used.
    using PanelID = quint64;
    using ShortcutTextProvider = std::function<std::optional<QString>(MacShortcutHUDView::Mode)>;

    virtual ~MacHUDControlling() = default;

    // The panel that is up now; none when the HUD shows nothing.
    [[nodiscard]] virtual std::optional<PanelID> panel() const = 0;
    // Runs the cancel action of the panel that is up, when it has one; false when there was none.
    virtual bool runActiveCancel() = 0;
    // A short status line in the capsule that closes by itself.
    virtual void showStatus(const QString &text, MacShortcutHUDView::Mode mode) = 0;
    // A notice with an optional action button; returns the panel that shows it.
    virtual PanelID showNotice(const QString &message, const std::optional<QString> &actionTitle,
                               std::function<void()> onAction, std::optional<std::chrono::milliseconds> dismissAfter) = 0;
    virtual void dismiss() = 0;
    // Where the HUD's tips find the text of the current shortcut of a mode.
    virtual void setBasicTipShortcut(ShortcutTextProvider provider) = 0;
};
