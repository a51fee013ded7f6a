#pragma once

#include "hud/ShortcutHUDView.h"
#include "settings/TranslationTargetLanguage.h"

#include <functional>
#include <optional>

// What the capsule shows: built whole by the HUD controller for each state and published through
// HUDState::setScene. A plain value.
struct HUDScene {
    ShortcutHUDView::Mode mode = ShortcutHUDView::Mode::dictate;
    std::optional<QString> subtitle; // already localised; none: the mode's own text
    bool showsWaveform = false;
    bool isProcessing = false;
    std::function<void()> onLanguageTap; // set when the round offers the language chip
    HUDStatusLineFit statusFit;
    std::function<void()> onCancel; // also the panel's Escape action
    std::function<void()> onConfirm;
    std::function<void(bool)> onKnowledgeToggle;
    std::optional<ShortcutHUDView::Notice> notice;

    [[nodiscard]] bool hasCancelOrConfirm() const { return bool(onCancel) || bool(onConfirm); }
};

// The translation-language chip of a round, from the voice session into the HUD.
struct HUDLanguageEntry {
    TranslationTargetLanguage selected;
    std::function<void()> onOpen;
    std::function<void()> onCloseWithoutPick;
    std::function<void(TranslationTargetLanguage)> onPick;
};
