#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The names the recording capsule and everyone who drives it share: the round kinds, the notice
// that replaces the capsule's content, and the translation chip. The capsule view itself is QML
// (hud/qml/ShortcutHUDView.qml).
struct ShortcutHUDView {
    // Declaration order is the order of allCases().
    enum class Mode { dictate, translate, ask, refine };

    // The capsule's default status text, also its string-table key ("听写中" ...).
    [[nodiscard]] static QString rawValue(Mode mode);
    // Exactly one of the four raw values; anything else gives none.
    [[nodiscard]] static std::optional<Mode> fromRawValue(const QString &text);
    // The lower-case key of the glow palettes and switches ("dictate" ...).
    [[nodiscard]] static QString glowKey(Mode mode);
    [[nodiscard]] static QList<Mode> allCases();

    // A short message on the capsule with at most one action button.
    struct Notice {
        QString message;
        std::optional<QString> actionTitle; // none: no button
        std::function<void()> onAction;
    };

    // The translation target chip.
    struct LanguageChip {
        QString title;
        std::function<void()> onTap;
    };
};

// How wide the capsule's status line may be and how many lines it may take.
struct HUDStatusLineFit {
    double maxWidth = 240;
    int lineLimit = 1;

    // Measures the text on one line at 12.3 px semibold (the status text at its smallest scale):
    // up to 240 wide → {240, 1}; wider → w = ceil(width) + 1, {min(w, 420), w > 420 ? 2 : 1}.
    [[nodiscard]] static HUDStatusLineFit measure(const QString &text);
    // The same rule for a measured width.
    [[nodiscard]] static HUDStatusLineFit forWidth(double width);

    friend bool operator==(const HUDStatusLineFit &, const HUDStatusLineFit &) = default;
};
