#pragma once

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>

#include <mutex>
#include <optional>

// Records of the keyboard client's word suggestions that share this code base. Nothing in this
// application creates or fills them; only their fields, equality and order are fixed here.

// Compares two texts Unicode scalar by scalar on code point values (no locale, no normalisation):
// the first differing scalar decides, a proper prefix comes first. Negative, zero or positive.
[[nodiscard]] int compareByScalars(const QString &a, const QString &b);

// One next-word statistic of the user: after `key`, the word `next` was typed `count` times, last
// on `day`.
struct NextWordUserEntry {
    QString key;
    QString next;
    qint64 count = 0;
    qint64 day = 0;

    friend bool operator==(const NextWordUserEntry &, const NextWordUserEntry &) = default;
    // By key, then by next, scalar by scalar; count and day take no part.
    friend bool operator<(const NextWordUserEntry &a, const NextWordUserEntry &b)
    {
        const int byKey = compareByScalars(a.key, b.key);
        return byKey != 0 ? byKey < 0 : compareByScalars(a.next, b.next) < 0;
    }
    friend bool operator>(const NextWordUserEntry &a, const NextWordUserEntry &b) { return b < a; }
    friend bool operator<=(const NextWordUserEntry &a, const NextWordUserEntry &b) { return !(b < a); }
    friend bool operator>=(const NextWordUserEntry &a, const NextWordUserEntry &b) { return !(a < b); }
};

// The user's own next-word statistics.
class NextWordUserStore {
public:
    static constexpr int cap = 5000;
    static constexpr int decayDays = 30;
    static constexpr int maxKeyChars = 32;
    static constexpr int maxNextChars = 32;

    QMap<QString, NextWordUserEntry> entries;
    int pendingWrites = 0;
};

// Counters of shown and picked suggestions and of re-ranked suggestion lists.
class KeyboardSuggestTelemetry {
public:
    enum class RerankVerdict { nochange, resort, disturb };
    enum class RerankTrigger { automatic, scroll, shadow }; // raw values "auto", "scroll", "shadow"

    [[nodiscard]] static QString rawValue(RerankVerdict verdict);
    [[nodiscard]] static QString rawValue(RerankTrigger trigger);
    [[nodiscard]] static std::optional<RerankVerdict> verdictFromRawValue(const QString &text);
    [[nodiscard]] static std::optional<RerankTrigger> triggerFromRawValue(const QString &text);

    struct RerankKey {
        RerankVerdict verdict = RerankVerdict::nochange;
        RerankTrigger trigger = RerankTrigger::automatic;
        friend bool operator==(const RerankKey &, const RerankKey &) = default;
    };
    struct RerankCounts {
        qint64 shown = 0;
        qint64 picked = 0;
        friend bool operator==(const RerankCounts &, const RerankCounts &) = default;
    };

    std::mutex lock;
    QHash<QString, qint64> picks;
    QHash<QString, qint64> shown;
    QHash<RerankKey, RerankCounts> rerank;
    std::optional<QSet<QString>> episodeSeen;
};

// Hashed over both raw texts, verdict first.
[[nodiscard]] size_t qHash(const KeyboardSuggestTelemetry::RerankKey &key, size_t seed = 0);
