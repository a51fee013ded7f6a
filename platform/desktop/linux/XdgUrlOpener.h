#pragma once

#include "platform/desktop/UrlOpener.h"

#include <QString>

// The desktop's opener: `xdg-open <url>` in a session of its own, never waited for, so a browser
// that stays in the foreground never holds Velor up. The desktop's defaults (or $BROWSER) pick the
// browser; when it finds none, xdg-open ends with a failure, which is how openWatched()
// learns of it.
class XdgUrlOpener final : public UrlOpener {
public:
    // `program` empty: xdg-open found on PATH at each call.
    explicit XdgUrlOpener(QString program = {}) : m_program(std::move(program)) {}

    bool open(const QUrl &url) override;
    void openWatched(const QUrl &url, std::function<void()> unopened) override;

private:
    // The opener to start; empty when there is none.
    [[nodiscard]] QString program() const;

    QString m_program;
};
