#pragma once

#include "answer/CardFontRecords.h"
#include "answer/CardFontRegistrar.h"

#include <QFont>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The reader side of the card font, safe on any thread: follows "state.json" (written by
// CardFontStore), keeps the font named there registered and hands out fonts of it. Callers fall
// back to their own font when it answers none. Costs one stat() of the state file per call while
// the file is unchanged.
class CardFontRuntime {
public:
    // `uptime`: a monotonic clock in seconds, callable from any thread.
    CardFontRuntime(std::optional<QString> directory, std::shared_ptr<CardFontRegistering> registrar,
                    std::function<double()> uptime);

    // The application's runtime over the default card-font folder (never created here).
    [[nodiscard]] static CardFontRuntime &shared();

    [[nodiscard]] std::optional<QFont> font(double pointSize);
    [[nodiscard]] std::optional<QString> currentSHA256();

    // The uptime of the last load that failed; none after a success or before any attempt.
    [[nodiscard]] std::optional<double> failedAt();

private:
    struct Loaded {
        QString sha256;
        QString file;
        QString postScriptName;
        QFont probe;
    };
    bool refreshLocked();
    void unloadLocked();

    QMutex m_lock; // not recursive: the *Locked functions never take it again
    const std::optional<QString> m_directory;
    const std::shared_ptr<CardFontRegistering> m_registrar;
    const std::function<double()> m_uptime;
    std::optional<Loaded> m_loaded;
    std::optional<CardFontFileStamp> m_seen;
    bool m_looked = false;
    std::optional<double> m_failedAt;
};
