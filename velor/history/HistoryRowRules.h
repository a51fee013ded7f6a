#pragma once

#include "history/InteractionLog.h"

#include <QList>
#include <QString>

#include <optional>

// What a history row shows for its entry and which of its controls exist: the kind icon, the
// header's time and chips, whether the text is long enough to open the detail, the input line,
// the view-result button and the menu entries.
namespace HistoryRowRules {

enum class ViewResult { none, answer, source };

struct MenuEntry {
    QString action; // "retry", "saveAudio", "report", "delete"
    QString title;  // interface text
    QString symbol;
    bool dividerBefore = false;
};

// The symbol of the entry's display verb ("translate", "sparkles", "waveform" …).
[[nodiscard]] QString kindSymbol(const InteractionLog &log);
// "HH:mm" of createdAt, always written the simplified-Chinese way.
[[nodiscard]] QString timeText(const InteractionLog &log);
// 221 characters or more, or at least five line feeds: the five shown lines may cut it.
[[nodiscard]] bool isLongText(const QString &displayText);
// "输入：{0}" with the trimmed input of a rewritten dictation or a failed round; none otherwise.
[[nodiscard]] std::optional<QString> inputLine(const InteractionLog &log);
[[nodiscard]] ViewResult viewResult(const InteractionLog &log);
[[nodiscard]] bool isFailed(const InteractionLog &log);
// The entries of the "more" menu and the context menu, in order; the delete entry has a divider
// only after another entry.
[[nodiscard]] QList<MenuEntry> menuEntries(bool canRetry, bool hasRecording, bool canReport, bool canDelete);
// The hover controls (view result, copy, more) show, take clicks and are exposed to assistive
// technology only on hover, with keyboard focus in one of them, or while a screen reader runs.
[[nodiscard]] constexpr bool showsActions(bool hovering, bool focused, bool screenReader)
{
    return hovering || focused || screenReader;
}

} // namespace HistoryRowRules
