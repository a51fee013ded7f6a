#pragma once

#include "platform/desktop/UrlOpener.h"

#include <QString>

// The desktop's opener: `xdg-open <url>` started detached, so a browser that stays in the
// foreground never holds Velor up. The desktop's defaults (or $BROWSER) pick the browser.
class XdgUrlOpener final : public UrlOpener {
public:
    // `program` empty: xdg-open found on PATH at each call.
    explicit XdgUrlOpener(QString program = {}) : m_program(std::move(program)) {}

    bool open(const QUrl &url) override;

private:
    QString m_program;
};
