#pragma once

// The HUD's shortcut view. Only its mode enumeration exists so far: the shortcut actions map onto
// it (MacShortcutAction::hudMode); the view itself comes with the HUD.
struct MacShortcutHUDView {
    enum class Mode { dictate, translate, ask, refine };
};
