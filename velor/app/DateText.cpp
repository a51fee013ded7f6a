/*
 * Writes moments as text and finds local calendar days with ICU. A DateFormatter settles its
 * locale and builds its ICU format once, in the constructor; a failure there leaves the format
 * null, and format() and pattern() then answer with an empty string. The DateText functions build
 * a formatter for a single call, so text for many dates costs less with one DateFormatter kept.
 * LocalDays keeps one ICU calendar that dayOf() sets anew on each call, and falls back to Qt's
 * local time when ICU fails.
 */
#include "app/DateText.h"

#include "app/AppLanguage.h"
#include "app/L10n.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

namespace {

icu::UnicodeString toICU(const QString &text)
{
    // Both sides hold UTF-16, so the code units pass over unchanged; the length counts units, and
    // a character outside the BMP counts as two.
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
}

QString fromICU(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

icu::Locale localeOf(const QString &id)
{
    UErrorCode status = U_ZERO_ERROR;
    // "zh-Hans" is a language tag, "zh_CN" an ICU id; forLanguageTag reads both once the
    // underscores are hyphens.
    QString tag = id;
    tag.replace(QLatin1Char('_'), QLatin1Char('-'));
    const QByteArray bytes = tag.toUtf8();
    icu::Locale locale = icu::Locale::forLanguageTag(icu::StringPiece(bytes.constData(), int32_t(bytes.size())), status);
    // An id ICU can't read gives the root locale, so the formatter still works, with
    // locale-neutral texts.
    if (U_FAILURE(status))
        return icu::Locale::getRoot();
    return locale;
}

} // namespace

struct DateFormatter::Impl {
    std::unique_ptr<icu::SimpleDateFormat> format;
};

DateFormatter::DateFormatter(const QString &patternOrSkeleton, Form form, const std::optional<QString> &locale)
    : m_impl(std::make_unique<Impl>())
{
    // Only a missing locale takes the interface language; an empty string that was passed is used
    // as it stands.
    const icu::Locale where = localeOf(locale.value_or(DateText::interfaceLocale()));
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString pattern = toICU(patternOrSkeleton);
    // A skeleton names fields only: "MMMd" becomes a pattern such as "MMM d" for English and
    // "M月d日" for Chinese.
    if (form == Form::skeleton) {
        std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(where, status));
        if (U_FAILURE(status))
            return;
        pattern = generator->getBestPattern(pattern, status);
        if (U_FAILURE(status))
            return;
    }
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, where, status);
    // U_SUCCESS also accepts ICU's warnings, such as a fallback to a more general locale.
    if (U_SUCCESS(status))
        m_impl->format = std::move(format);
}

// Defaulted here because unique_ptr needs the complete Impl, which the header only declares.
DateFormatter::~DateFormatter() = default;
// A moved-from formatter has no Impl: it may be destroyed or assigned to, but format() and
// pattern() would dereference null.
DateFormatter::DateFormatter(DateFormatter &&) noexcept = default;
DateFormatter &DateFormatter::operator=(DateFormatter &&) noexcept = default;

QString DateFormatter::format(double msSince1970) const
{
    if (!m_impl->format)
        return {};
    icu::UnicodeString text;
    m_impl->format->format(UDate(msSince1970), text);
    return fromICU(text);
}

QString DateFormatter::pattern() const
{
    if (!m_impl->format)
        return {};
    icu::UnicodeString pattern;
    m_impl->format->toPattern(pattern);
    return fromICU(pattern);
}

namespace DateText {

QString interfaceLocale() { return AppLanguages::code(L10n::currentLanguage()); }

QString format(const QDateTime &when, const QString &pattern, const std::optional<QString> &locale)
{
    return DateFormatter(pattern, DateFormatter::Form::pattern, locale).format(when);
}

QString formatSkeleton(const QDateTime &when, const QString &skeleton, const std::optional<QString> &locale)
{
    return DateFormatter(skeleton, DateFormatter::Form::skeleton, locale).format(when);
}

} // namespace DateText

struct LocalDays::Impl {
    std::unique_ptr<icu::Calendar> calendar;
};

LocalDays::LocalDays()
    : m_impl(std::make_unique<Impl>())
{
    UErrorCode status = U_ZERO_ERROR;
    m_impl->calendar.reset(icu::Calendar::createInstance(status));
    if (U_FAILURE(status))
        m_impl->calendar.reset();
}

LocalDays::~LocalDays() = default;

// Const to the caller, yet it moves the one calendar, which is why two threads can't share it.
LocalDays::Day LocalDays::dayOf(double msSince1970) const
{
    icu::Calendar *calendar = m_impl->calendar.get();
    if (calendar) {
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(UDate(msSince1970), status);
        const int year = calendar->get(UCAL_EXTENDED_YEAR, status);
        // ICU counts months from 0, QDate from 1.
        const int month = calendar->get(UCAL_MONTH, status) + 1;
        const int date = calendar->get(UCAL_DATE, status);
        calendar->set(UCAL_HOUR_OF_DAY, 0);
        calendar->set(UCAL_MINUTE, 0);
        calendar->set(UCAL_SECOND, 0);
        calendar->set(UCAL_MILLISECOND, 0);
        const UDate start = calendar->getTime(status);
        // A calendar day is added, not 24 hours: a day on which the clocks go forward an hour ends
        // 23 hours after its start.
        calendar->add(UCAL_DATE, 1, status);
        const UDate end = calendar->getTime(status);
        // ICU calls do nothing once status holds a failure, so one check covers them all.
        if (U_SUCCESS(status) && end > start)
            return {QDate(year, month, date), qint64(start), qint64(end)};
    }
    // Without ICU's calendar, the C library's local time.
    const QDate day = QDateTime::fromMSecsSinceEpoch(qint64(msSince1970)).date();
    // startOfDay() rather than 00:00, which a clock change can skip.
    return {day, day.startOfDay().toMSecsSinceEpoch(), day.addDays(1).startOfDay().toMSecsSinceEpoch()};
}
