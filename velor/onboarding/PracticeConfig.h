#pragma once

#include "app/AppLanguage.h"
#include "onboarding/OnboardingView.h"
#include "shortcuts/ShortcutAction.h"

#include <QString>

#include <optional>

// One practice step of the onboarding tour: what the page says and which voice action it teaches.
// Every text is a simplified-Chinese key; those that name keys carry {0}, filled with the key text of
// `keysOf`'s default binding (the Fn kind shows as Right Ctrl here).
struct PracticeConfig {
    QString title;
    QString guide;
    std::optional<QString> sample;
    std::optional<QString> copyMessage;
    QString initialText;
    QString celebrate;
    ShortcutAction expectedAction = ShortcutAction::dictate;
    // How to press the action's keys, inside the corrective hint: a key with {0}, or empty for the
    // bare key text.
    QString shortcutHint;
    // The action whose default binding's keys fill the {0} of the texts above.
    ShortcutAction keysOf = ShortcutAction::dictate;

    // The row of a practice step (dictate, ask, translate, write, reply); none for the other steps.
    [[nodiscard]] static std::optional<PracticeConfig> forStep(OnboardingView::Step step);

    // A text of this row, localised, with the key text filled in.
    [[nodiscard]] QString localized(const QString &key) const;
    // The corrective hint after a round with `action`, each argument localised on its own.
    [[nodiscard]] QString correctiveHint(ShortcutAction action) const;
    // The copy button's text once the message is copied.
    [[nodiscard]] QString copiedText() const;
};

namespace OnboardingText {

// The keys of an action's default binding as the key caps show them: "右 Ctrl", "右 Ctrl + Space".
[[nodiscard]] QString keyText(ShortcutAction action);
// `text` between the quotation marks of `language`: 「」 for Chinese and Japanese, “” otherwise.
[[nodiscard]] QString quoted(const QString &text, AppLanguage language);

} // namespace OnboardingText
