#pragma once

#include <QString>

#include <optional>

// A persona: an expression style the service applies to the user's dictation and questions.
// System personas come from the server's list (`isPreset`); the user keeps custom ones.
struct Soul {
    QString id; // "system.<name>" or "custom-<UUID>"
    QString displayName; // for a system persona also a text key
    QString emoji;       // the icon: an emoji, or "sf:" and a symbol name
    QString promptText;
    bool isPreset = false;
    std::optional<QString> tagline;

    // The icon is a symbol ("sf:<name>"), not an emoji.
    [[nodiscard]] bool isSymbolIcon() const { return emoji.startsWith(QLatin1String("sf:")); }
    // The symbol's name; none for an emoji icon.
    [[nodiscard]] std::optional<QString> symbolName() const
    {
        return isSymbolIcon() ? std::optional(emoji.mid(3)) : std::nullopt;
    }

    friend bool operator==(const Soul &, const Soul &) = default;
};
