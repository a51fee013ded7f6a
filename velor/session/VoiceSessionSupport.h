#pragma once

// Small helpers the voice session's source files share (not part of its interface).

#include "app/L10n.h"
#include "audio/AudioRecording.h"
#include "core/SharedTask.h"
#include "history/InteractionKind.h"
#include "history/LocalHistoryStoring.h"
#include "hud/ThinkingProgressTiming.h"
#include "shortcuts/ShortcutAction.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

namespace VoiceSessionSupport {

// Uptime seconds.
[[nodiscard]] double now();
// Whole milliseconds since `since` (uptime seconds), truncated toward zero.
[[nodiscard]] qint64 msSince(double since);
// Milliseconds since 1970 (history entries).
[[nodiscard]] double nowMsSince1970();

[[nodiscard]] ThinkingProgressTiming::TaskKind taskKindOf(ShortcutAction action);
// The kind of a round's history entry: a dictation for dictate and refine, an ask otherwise.
[[nodiscard]] InteractionKind historyKindOf(ShortcutAction action);
// The same with the verb of a translation (and of the voice dialog), as the round's line tells it.
[[nodiscard]] LocalHistoryStoring::RoundKind historyRoundKindOf(ShortcutAction action);
[[nodiscard]] std::optional<int> clampedMs(std::optional<qint64> ms);

[[nodiscard]] QString localPath(const QUrl &url);
// The first value present, else the second, else "-" (the log lines of an answer's labels).
[[nodiscard]] QString orDash(const std::optional<QString> &first, const std::optional<QString> &second);
// Removes the file; nothing for an empty path, a failure is ignored.
void removeFile(const QString &path);

// A cancelled run, or a network reply aborted as cancelled.
[[nodiscard]] bool isCancellation(const std::exception_ptr &error);

// The source text (the simplified-Chinese key, what the history stores) and the shown message of
// an error.
struct ErrorTexts {
    QString source;
    QString message;
};
[[nodiscard]] ErrorTexts textsOf(const std::exception_ptr &error);

// Waits for a recorder's stop that nobody needs any more and deletes the file it yields, off the
// GUI thread. A failed stop leaves nothing behind.
QCoro::Task<> deleteWhenStopped(SharedTask<AudioRecording> stopTask);

} // namespace VoiceSessionSupport
