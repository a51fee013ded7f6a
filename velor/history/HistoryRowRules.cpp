/*
 * Decides what a history row shows for its entry, keeping no state beyond a time formatter per
 * thread. The icon follows the display verb and falls back to the entry's kind. The input line and
 * the view-result choice both handle translations separately through isTranslationEntry, and the
 * input line also depends on isFailed.
 */
#include "history/HistoryRowRules.h"

#include "app/DateText.h"
#include "app/L10n.h"
#include "core/Text.h"
#include "history/TranslationEntry.h"

namespace HistoryRowRules {

QString kindSymbol(const InteractionLog &log)
{
    const QString verb = log.displayVerb();
    if (verb == QStringLiteral("翻译"))
        return QStringLiteral("translate");
    if (verb == QStringLiteral("扩写"))
        return QStringLiteral("text.badge.plus");
    if (verb == QStringLiteral("总结"))
        return QStringLiteral("text.alignleft");
    if (verb == QStringLiteral("改写") || verb == QStringLiteral("润色"))
        return QStringLiteral("wand.and.stars");
    if (verb == QStringLiteral("日程"))
        return QStringLiteral("calendar");
    if (verb == QStringLiteral("天气"))
        return QStringLiteral("cloud.sun");
    if (verb == QStringLiteral("回信"))
        return QStringLiteral("bubble.left.and.bubble.right");
    // A verb matched by none of the cases above falls back to the kind: waveform for a dictation,
    // sparkles for the rest.
    return log.kind == InteractionKind::dictate ? QStringLiteral("waveform") : QStringLiteral("sparkles");
}

QString timeText(const InteractionLog &log)
{
    // Built on a thread's first call and reused afterwards; the fixed locale keeps it independent
    // of the interface language.
    thread_local const DateFormatter formatter(QStringLiteral("HH:mm"), DateFormatter::Form::pattern, QStringLiteral("zh_CN"));
    return formatter.format(log.createdAt);
}

bool isLongText(const QString &displayText)
{
    // Five line feeds already make six lines, even if the last is empty.
    if (displayText.count(QLatin1Char('\n')) >= 5)
        return true;
    if (displayText.size() < 221)
        return false; // fewer UTF-16 units than 221 means fewer characters too
    qsizetype characters = 0;
    for (qsizetype i = 0; i < displayText.size(); ++i) {
        // A surrogate pair counts once, by its high half: 120 emoji of two units each pass the
        // size check with 240 units but count as 120 characters, so not long.
        if (!displayText.at(i).isLowSurrogate())
            ++characters;
    }
    return characters >= 221;
}

bool isFailed(const InteractionLog &log) { return log.status == QStringLiteral("failed"); }

std::optional<QString> inputLine(const InteractionLog &log)
{
    if (isTranslationEntry(log.sourceVerb, log.taskLabel))
        return std::nullopt;
    if (log.kind != InteractionKind::dictate && !isFailed(log))
        return std::nullopt;
    const QString input = Text::trimmed(log.inputText.value_or(QString()));
    const QString output = Text::trimmed(log.outputText.value_or(QString()));
    // Both sides are compared trimmed, so a difference in outer whitespace alone gives no line.
    if (input.isEmpty() || output.isEmpty() || input == output)
        return std::nullopt;
    return L10n::format(QStringLiteral("输入：{0}"), {input});
}

ViewResult viewResult(const InteractionLog &log)
{
    if (log.hasAnswer())
        return ViewResult::answer;
    // Reached only without an answer: a translation can then still show its source, provided that
    // isn't blank.
    if (isTranslationEntry(log.sourceVerb, log.taskLabel) && !Text::trimmed(log.inputText.value_or(QString())).isEmpty())
        return ViewResult::source;
    return ViewResult::none;
}

QList<MenuEntry> menuEntries(bool canRetry, bool hasRecording, bool canReport, bool canDelete)
{
    QList<MenuEntry> entries;
    if (canRetry)
        entries.append({QStringLiteral("retry"), L10n::format(QStringLiteral("重试")), QStringLiteral("arrow.clockwise")});
    if (hasRecording)
        entries.append({QStringLiteral("saveAudio"), L10n::format(QStringLiteral("保存音频")), QStringLiteral("square.and.arrow.down")});
    if (canReport)
        entries.append({QStringLiteral("report"), L10n::format(QStringLiteral("反馈问题")), QStringLiteral("exclamationmark.bubble")});
    // The divider flag is evaluated before the append, so delete on its own gets none.
    if (canDelete)
        entries.append({QStringLiteral("delete"), L10n::format(QStringLiteral("删除")), QStringLiteral("trash"), !entries.isEmpty()});
    return entries;
}

} // namespace HistoryRowRules
