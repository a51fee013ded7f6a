/*
 * Gathers what an ask says about the user's surroundings: time, translation target, calendar
 * events and place. current() reads the switches from the preferences and the data from the
 * sources, and it also writes: a switch that is on without access is saved as off. The with...
 * methods return changed copies and leave the original as it was.
 */
#include "context/AskEnvironment.h"

#include "context/AskContextSources.h"
#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"
#include "settings/SettingsKeys.h"

#include <QTimeZone>

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

// Without `defaults` the calendar and the place are skipped, while the time and the translation
// target of the standard preferences are still filled in.
AskEnvironment AskEnvironment::current(Preferences *defaults, const AskContextSources &sources)
{
    AskEnvironment environment;
    std::optional<TranslationTargetLanguage> stored;
    if (defaults) {
        // A missing or unknown code leaves `stored` unset, so the fallback decides.
        if (const auto code = defaults->stringValue(SettingsKeys::kAskContextTranslationTargetKey))
            stored = TranslationTargetLanguages::fromCode(*code);
    }
    const TranslationTargetLanguage fallback = SettingsKeys::translationTargetLanguage(Preferences::standard());

    if (defaults) {
        if (defaults->boolValue(kCalendarEnabledKey).value_or(false)) {
            if (sources.calendar && sources.calendar->hasFullAccess()) {
                QList<AskCalendarEvent> events = sources.calendar->upcomingEvents();
                // An empty list leaves the field unset, so a calendar without events looks the
                // same as one that is switched off.
                if (!events.isEmpty())
                    environment.events = std::move(events);
            } else {
                // The change is saved, so later calls skip the calendar until the switch is
                // written true again, even if access returns in the meantime.
                defaults->setValue(kCalendarEnabledKey, false);
            }
        }
        if (defaults->boolValue(kLocationEnabledKey).value_or(false)) {
            if (sources.place && sources.place->isAuthorised()) {
                // The place cached before this call: a refresh it starts serves later asks.
                environment.locale = sources.place->cachedDisplay();
                sources.place->refreshIfStale();
            } else {
                defaults->setValue(kLocationEnabledKey, false);
            }
        }
    }

    // A stored automatic target still wins over an explicit fallback, and then no target is set at
    // all.
    const TranslationTargetLanguage target = stored.value_or(fallback);
    if (target != TranslationTargetLanguage::automatic)
        environment.translationTargetLanguage = target;
    environment.time = currentTimeString();
    return environment;
}

QString AskEnvironment::currentTimeString()
{
    return timeString(double(Clock::shared().nowMs()), QTimeZone::systemTimeZoneId());
}

QString AskEnvironment::timeString(double msSince1970, const QByteArray &zoneId)
{
    const icu::UnicodeString id = icu::UnicodeString::fromUTF8(icu::StringPiece(zoneId.constData(), int32_t(zoneId.size())));
    // ICU returns a zone that behaves like GMT for an id it does not know, never null, so the
    // pointer can be dereferenced below.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString(u"yyyy-MM-dd EEEE HH:mm"), icu::Locale("zh", "CN"), status);
    // The caller then gets an empty text; in current() the time field is still set, holding that
    // empty string.
    if (U_FAILURE(status))
        return {};
    format.setTimeZone(*zone);
    icu::UnicodeString text;
    format.format(UDate(msSince1970), text);

    int32_t rawOffset = 0;
    int32_t dstOffset = 0;
    status = U_ZERO_ERROR;
    // `false` says that the moment is UTC, not local time. The two offsets come back in
    // milliseconds and must be added: New York in summer has -18,000,000 and 3,600,000, which
    // gives -14,400 s and "UTC-4".
    zone->getOffset(UDate(msSince1970), false, rawOffset, dstOffset, status);
    const int offsetSeconds = U_SUCCESS(status) ? (rawOffset + dstOffset) / 1000 : 0;
    // Division drops the part of an hour: 19,800 s (+5:30) gives 5. The sign is taken from the
    // hours, not the seconds, so -1,800 s gives 0 and reads "UTC+0", never "UTC-0".
    const int hours = offsetSeconds / 3600; // truncated toward zero
    // Both types are UTF-16 units. The length is passed because ICU's buffer need not end in a
    // null character.
    QString result = QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
    result += QStringLiteral(" UTC");
    result += hours < 0 ? QLatin1Char('-') : QLatin1Char('+');
    result += QString::number(std::abs(hours));
    return result;
}

AskEnvironment AskEnvironment::withClipboardImagePath(const std::optional<QString> &path) const
{
    AskEnvironment copy = *this;
    if (path)
        copy.clipboardImagePath = path;
    return copy;
}

AskEnvironment AskEnvironment::withScreenContextImagePath(const std::optional<QString> &path) const
{
    AskEnvironment copy = *this;
    copy.screenContextImagePath = path;
    return copy;
}

AskEnvironment AskEnvironment::withFrontmostApp(const std::optional<QString> &bundleId,
                                                      const std::optional<QString> &name) const
{
    AskEnvironment copy = *this;
    copy.frontmostAppBundleId = bundleId;
    copy.frontmostAppName = name;
    return copy;
}
