/*
 * Provides the stateless helpers behind voice sessions: time measurement, mapping of shortcut
 * actions to history and progress kinds, error classification and recording cleanup. Durations
 * come from now and msSince, history timestamps from the separate wall-clock helper. The error
 * helpers rethrow a stored exception to inspect its type, so they must be given one that is not
 * null.
 */
#include "session/VoiceSessionSupport.h"

#include "backend/BackendError.h"
#include "core/Background.h"
#include "core/CancelToken.h"
#include "core/VelorError.h"

#include "platform/time/Clock.h"

#include <QFile>

#include <algorithm>
#include <limits>

namespace VoiceSessionSupport {

double now()
{
    return Clock::shared().uptimeSeconds();
}

// Takes a start value from now(), not a wall-clock time. A gap of 1.2509 seconds gives 1250, as
// the fraction is cut off.
qint64 msSince(double since)
{
    return qint64((now() - since) * 1000.0);
}

double nowMsSince1970()
{
    return double(Clock::shared().nowMs());
}

InteractionKind historyKindOf(ShortcutAction action)
{
    return action == ShortcutAction::dictate || action == ShortcutAction::refine ? InteractionKind::dictate : InteractionKind::ask;
}

// Only translate and voice dialog record their verb; for other actions it is left unset.
LocalHistoryStoring::RoundKind historyRoundKindOf(ShortcutAction action)
{
    LocalHistoryStoring::RoundKind kind;
    kind.kind = historyKindOf(action);
    if (action == ShortcutAction::translate || action == ShortcutAction::voiceDialog)
        kind.sourceVerb = action.title();
    return kind;
}

ThinkingProgressTiming::TaskKind taskKindOf(ShortcutAction action)
{
    return action == ShortcutAction::dictate || action == ShortcutAction::refine ? ThinkingProgressTiming::TaskKind::dictate
                                                                                         : ThinkingProgressTiming::TaskKind::ask;
}

// Keeps a missing value missing and forces the rest into the range of int: -5 becomes 0, and
// 3000000000 becomes 2147483647.
std::optional<int> clampedMs(std::optional<qint64> ms)
{
    if (!ms)
        return std::nullopt;
    return int(std::clamp<qint64>(*ms, 0, std::numeric_limits<int>::max()));
}

QString localPath(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

// Only absence counts: a present but empty string is returned as it is.
QString orDash(const std::optional<QString> &first, const std::optional<QString> &second)
{
    if (first)
        return *first;
    if (second)
        return *second;
    return QStringLiteral("-");
}

void removeFile(const QString &path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

// Cancellation arrives in two forms, as its own exception or as a connectivity error whose failure
// is marked cancelled.
bool isCancellation(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        return true;
    } catch (const BackendError &backendError) {
        return backendError.kind() == BackendError::Kind::connectivity
               && backendError.failure() == NetworkRetryPolicy::Failure::cancelled;
    } catch (...) {
        return false;
    }
}

// VelorError is caught first because it carries both a source text and a display message; other
// standard exceptions use what() for both.
ErrorTexts textsOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const VelorError &velorError) {
        return {velorError.sourceText(), velorError.message()};
    } catch (const std::exception &other) {
        const QString description = QString::fromUtf8(other.what());
        return {description, description};
    } catch (...) {
    }
    const QString fallback = QStringLiteral("这次没有成功，请再试一次");
    return {fallback, L10n::format(fallback)};
}

// Waits for the stop to yield the recording before removing its file on a background task.
QCoro::Task<> deleteWhenStopped(SharedTask<AudioRecording> stopTask)
{
    try {
        const AudioRecording recording = co_await stopTask.value();
        const QString path = localPath(recording.url);
        (void)co_await Background::run([path] { removeFile(path); }).completion();
    } catch (...) {
        // A failed stop leaves nothing behind.
    }
}

} // namespace VoiceSessionSupport
