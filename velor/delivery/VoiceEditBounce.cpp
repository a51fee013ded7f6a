/*
 * Sorts a request's text into selection or surrounding context, then adds the clipboard if it says
 * something new.
 */
#include "delivery/VoiceEditBounce.h"

#include "core/Text.h"

namespace VoiceEditBounce {

ResendContext::ResendContext(const QString &text, bool isSelection, const QString &before, const QString &after,
                             const std::optional<QString> &clipboardText)
{
    const QString t = Text::trimmed(text);
    if (isSelection) {
        contextBefore = before;
        contextAfter = after;
        if (!t.isEmpty())
            selectedText = t;
    } else if (Text::trimmed(before + after).isEmpty() && !t.isEmpty()) {
        // Without a selection, the text stands in for the context only when both sides are blank.
        contextBefore = t;
    } else {
        contextBefore = before;
        contextAfter = after;
    }
    if (clipboardText) {
        const QString trimmedClipboard = Text::trimmed(*clipboardText);
        // Compared trimmed but stored untrimmed, so differing outer white space alone doesn't
        // count as new.
        if (!trimmedClipboard.isEmpty() && trimmedClipboard != t)
            clipboard = *clipboardText;
    }
}

} // namespace VoiceEditBounce
