#pragma once

#include <QString>

#include <optional>

// A persona: an expression style the service applies to the user's dictation and questions.
// System personas come from the server's list (`isPreset`); the user keeps custom ones.
struct Soul {
    QString id; // "system.<name>" or "custom-<UUID>"
    QString displayName; // for a system persona also a text key
    QString emoji;       // an emoji, or "sf:" and a symbol name
    QString promptText;
    bool isPreset = false;
    std::optional<QString> tagline;

    friend bool operator==(const Soul &, const Soul &) = default;
};
