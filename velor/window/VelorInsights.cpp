/*
 * Turns usage totals into short sentences and active days into streak counts. Sentences are made
 * in two steps: sentences() picks a template and a whole-number count from the comparison tables,
 * then sentenceText() fills in the figure, so both need the same totals. Streaks from timestamps
 * are first reduced to calendar days and then counted by the day-based overload.
 */
#include "window/VelorInsights.h"

#include "app/DateText.h"
#include "app/L10n.h"

namespace VelorInsights {

const QList<Comparison> &timeComparisons()
{
    // Order matters: units run from large to small and the first row that fits wins. 300 minutes
    // give 2 movies; 100 minutes give 0 movies, then 2 episodes.
    static const QList<Comparison> rows{
        {QStringLiteral("movie"), 120, QStringLiteral("省下的 {0}，够看 {1} 部电影。")},
        {QStringLiteral("episode"), 45, QStringLiteral("省下的 {0}，够追 {1} 集剧。")},
        {QStringLiteral("run"), 30, QStringLiteral("省下的 {0}，够跑 {1} 次 5 公里。")},
        {QStringLiteral("song"), 4, QStringLiteral("省下的 {0}，够听 {1} 首歌。")},
    };
    return rows;
}

const QList<Comparison> &wordComparisons()
{
    static const QList<Comparison> rows{
        {QStringLiteral("novel"), 50000, QStringLiteral("说出的 {0}，差不多是 {1} 本中篇小说。")},
        {QStringLiteral("article"), 2000, QStringLiteral("说出的 {0}，差不多是 {1} 篇公众号文章。")},
        {QStringLiteral("email"), 300, QStringLiteral("说出的 {0}，差不多是 {1} 封工作邮件。")},
        {QStringLiteral("post"), 60, QStringLiteral("说出的 {0}，差不多是 {1} 条朋友圈。")},
    };
    return rows;
}

QString durationText(qint64 seconds)
{
    if (seconds <= 59)
        return L10n::format(QStringLiteral("{0} 秒"), {seconds});
    if (seconds <= 3599)
        return L10n::format(QStringLiteral("{0} 分"), {seconds / 60});
    const qint64 hours = seconds / 3600;
    // 3661 seconds make 61 whole minutes, and 61 % 60 leaves 1 beside the 1 hour; spare seconds
    // are dropped.
    const qint64 minutes = (seconds / 60) % 60;
    if (minutes == 0)
        return L10n::format(QStringLiteral("{0} 小时"), {hours});
    return L10n::format(QStringLiteral("{0} 小时 {1} 分"), {hours, minutes});
}

namespace {

std::optional<Sentence> firstWorthTwo(const QList<Comparison> &rows, qint64 amount, Sentence::Kind kind)
{
    for (const Comparison &row : rows) {
        const qint64 n = amount / row.unit;
        if (n >= 2)
            return Sentence{kind, row.id, n, row.templateKey};
    }
    return std::nullopt;
}

} // namespace

QList<Sentence> sentences(qint64 savedSeconds, qint64 chars)
{
    QList<Sentence> list;
    // Negative savings count as 0 minutes, which is too little for any row, so no time sentence
    // appears.
    const qint64 minutes = savedSeconds < 0 ? 0 : savedSeconds / 60;
    if (auto time = firstWorthTwo(timeComparisons(), minutes, Sentence::Kind::time))
        list.append(*time);
    if (chars >= 0) {
        if (auto words = firstWorthTwo(wordComparisons(), chars, Sentence::Kind::words))
            list.append(*words);
    }
    if (list.isEmpty())
        list.append({Sentence::Kind::fallback, QStringLiteral("fallback"), std::nullopt,
                     QStringLiteral("从第一句开始，你已经说出 {0}。")});
    return list;
}

QString sentenceText(const Sentence &sentence, qint64 savedSeconds, qint64 chars)
{
    const QString figure = sentence.kind == Sentence::Kind::time
                               ? durationText(savedSeconds)
                               : L10n::format(QStringLiteral("{0} 字"), {L10n::formatNumber(chars)});
    // The fallback carries no count, and its template has only {0}, filled with the character
    // figure.
    if (sentence.count)
        return L10n::format(sentence.templateKey, {figure, *sentence.count});
    return L10n::format(sentence.templateKey, {figure});
}

Streaks streaks(const QSet<QDate> &activeDays, QDate today)
{
    if (!today.isValid())
        return {};
    // Today is itself one of the 182 days, so the window starts 181 days back.
    const QDate start = today.addDays(-(kStreakWindowDays - 1));
    if (!start.isValid())
        return {};
    QSet<QDate> kept;
    for (const QDate &day : activeDays) {
        if (day.isValid() && day >= start && day <= today)
            kept.insert(day);
    }
    Streaks result;
    result.active = kept.size();
    qint64 run = 0;
    for (QDate day = start; day.isValid() && day <= today; day = day.addDays(1)) {
        // A gap sets the run back to 0: usage on days 1, 2 and 4 gives runs of 1, 2, 0, 1, so the
        // longest is 2.
        run = kept.contains(day) ? run + 1 : 0;
        result.longest = std::max(result.longest, run);
    }
    // A today without usage does not end the streak; counting then starts from yesterday. The walk
    // back stops at the window's start at the latest, as kept holds no earlier day.
    QDate cursor = kept.contains(today) ? today : today.addDays(-1);
    while (kept.contains(cursor)) {
        ++result.current;
        cursor = cursor.addDays(-1);
    }
    return result;
}

Streaks streaks(const QList<double> &activeMs, double todayMs, const LocalDays &calendar)
{
    QSet<QDate> days;
    // Several moments on one day become a single set entry, so active counts days, not sessions.
    for (const double ms : activeMs)
        days.insert(calendar.dayOf(ms).date);
    return streaks(days, calendar.dayOf(todayMs).date);
}

} // namespace VelorInsights
