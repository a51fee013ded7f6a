#pragma once

#include <QString>

#include <optional>

// The on-device speech side of a dictation, as far as the backend requests need it.
class MacLocalVoice {
public:
    // The per-account preference key of the history-hints switch: "dictation.historyHints." + the
    // account key of the session stored in the keychain; none when no session is stored or it
    // cannot be read.
    [[nodiscard]] static std::optional<QString> historyHintsKey();
    // The same key for a known session token.
    [[nodiscard]] static QString historyHintsKey(const QString &sessionToken);
};
