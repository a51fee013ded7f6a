#pragma once

#include <QString>

#include <optional>

namespace VoiceEditBounce {

// The context sent again with a spoken request; the clipboard text is left out when it only
// repeats the text the request is about.
struct ResendContext {
    QString contextBefore;
    QString contextAfter;
    std::optional<QString> selectedText;
    std::optional<QString> clipboard;

    ResendContext() = default;
    ResendContext(const QString &text, bool isSelection, const QString &before, const QString &after,
                  const std::optional<QString> &clipboardText);

    friend bool operator==(const ResendContext &, const ResendContext &) = default;
};

} // namespace VoiceEditBounce
