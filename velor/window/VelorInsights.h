#pragma once

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class LocalDays;

// The figures and headline sentences of the insights card: the all-time totals, the streaks over
// the last 182 days and one or two playful comparisons. Pure functions, safe from any thread.
namespace VelorInsights {

// The window of the streaks: today and the 181 days before it.
inline constexpr int kStreakWindowDays = 182;

struct Streaks {
    qint64 active = 0;  // days with usage inside the window
    qint64 current = 0; // the run that ends today or yesterday
    qint64 longest = 0; // the longest run inside the window
    friend bool operator==(const Streaks &, const Streaks &) = default;
};

struct Stats {
    qint64 chars = 0;
    qint64 savedSeconds = 0;
    qint64 dictateSeconds = 0;
    qint64 charsPerMinute = 0;
    Streaks streaks;
    friend bool operator==(const Stats &, const Stats &) = default;
};

struct Sentence {
    enum class Kind { time, words, fallback };
    Kind kind = Kind::fallback;
    QString id;
    std::optional<qint64> count;
    // The string-table key, "{0}" the figure and "{1}" the count.
    QString templateKey;
    friend bool operator==(const Sentence &, const Sentence &) = default;
};

struct Comparison {
    QString id;
    qint64 unit; // minutes (time) or characters (words) per unit
    QString templateKey;
};

[[nodiscard]] const QList<Comparison> &timeComparisons();
[[nodiscard]] const QList<Comparison> &wordComparisons();

// "{0} 秒" up to 59 (negative values stay as they are), "{0} 分" up to 3599, then hours and
// whole minutes.
[[nodiscard]] QString durationText(qint64 seconds);

// [time], [words], [time, words] or [fallback]: the first row of each table worth at least 2 units.
[[nodiscard]] QList<Sentence> sentences(qint64 savedSeconds, qint64 chars);

// A sentence as the card prints it in the interface language.
[[nodiscard]] QString sentenceText(const Sentence &sentence, qint64 savedSeconds, qint64 chars);

// The streaks of the local calendar days in `activeDays` over the window ending `today`.
[[nodiscard]] Streaks streaks(const QSet<QDate> &activeDays, QDate today);
// ... of moments (ms since 1970), each counted on its local day in `calendar`.
[[nodiscard]] Streaks streaks(const QList<double> &activeMs, double todayMs, const LocalDays &calendar);

} // namespace VelorInsights
