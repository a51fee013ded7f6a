#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

// Dates as users read them, written by ICU: from a pattern ("M月d日", "yyyy-MM-dd HH:mm"; every
// ICU pattern letter works, so a string table may use them) or from a skeleton ("MMMd": the
// fields, arranged as the locale likes), in the local time zone. The locale is a locale id
// ("zh_CN", "en", "zh-Hant"), by default the interface language's code ("zh-Hans", "zh-Hant",
// "en", "ja", "ko", "vi"). Safe from any thread; a formatter itself belongs to one thread.
class DateFormatter {
public:
    enum class Form { pattern, skeleton };

    explicit DateFormatter(const QString &patternOrSkeleton, Form form = Form::pattern,
                           const std::optional<QString> &locale = std::nullopt);
    ~DateFormatter();
    DateFormatter(DateFormatter &&) noexcept;
    DateFormatter &operator=(DateFormatter &&) noexcept;

    // The text of the moment `msSince1970`; empty when ICU refused the pattern or the locale.
    [[nodiscard]] QString format(double msSince1970) const;
    [[nodiscard]] QString format(const QDateTime &when) const { return format(double(when.toMSecsSinceEpoch())); }
    // The pattern in use (for a skeleton, the one the locale chose).
    [[nodiscard]] QString pattern() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The local calendar day of a moment and the moments it starts and ends at, from ICU's calendar in
// the local time zone, read once per calendar: QDateTime's local conversions go through the C
// library, which looks at /etc/localtime again on every call. A calendar belongs to one thread.
class LocalDays {
public:
    struct Day {
        QDate date;
        qint64 startMs = 0; // the day's first millisecond
        qint64 endMs = 0;   // the next day's first millisecond
        [[nodiscard]] bool contains(qint64 ms) const { return ms >= startMs && ms < endMs; }
    };

    LocalDays();
    ~LocalDays();
    LocalDays(const LocalDays &) = delete;
    LocalDays &operator=(const LocalDays &) = delete;

    [[nodiscard]] Day dayOf(double msSince1970) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

namespace DateText {

// The locale id of the interface language now.
[[nodiscard]] QString interfaceLocale();
// One moment written with a pattern / a skeleton (see DateFormatter).
[[nodiscard]] QString format(const QDateTime &when, const QString &pattern, const std::optional<QString> &locale = std::nullopt);
[[nodiscard]] QString formatSkeleton(const QDateTime &when, const QString &skeleton,
                                     const std::optional<QString> &locale = std::nullopt);

} // namespace DateText
