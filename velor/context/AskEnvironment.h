#pragma once

#include "settings/TranslationTargetLanguage.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class Preferences;
struct AskContextSources;

// A calendar event of the ask environment, sent as it is.
struct AskCalendarEvent {
    QString title;
    QString start;
    QString end;
    std::optional<QString> location;
    friend bool operator==(const AskCalendarEvent &, const AskCalendarEvent &) = default;
};

// What the ask request knows about the user's surroundings. A value: the ask request copies it
// with another screenshot path for its second run.
struct AskEnvironment {
    std::optional<QString> time;
    std::optional<QString> locale; // the place name
    std::optional<QList<AskCalendarEvent>> events;
    std::optional<QString> clipboard;
    std::optional<QString> clipboardImagePath;      // a JPEG file
    std::optional<TranslationTargetLanguage> translationTargetLanguage;
    std::optional<QString> screenContextImagePath;  // a JPEG file
    std::optional<QString> frontmostAppBundleId;
    std::optional<QString> frontmostAppName;
    friend bool operator==(const AskEnvironment &, const AskEnvironment &) = default;

    // The switches of the settings page that let the calendar and the place into asks.
    static inline const QString kCalendarEnabledKey = QStringLiteral("velor.askContext.calendarEnabled");
    static inline const QString kLocationEnabledKey = QStringLiteral("velor.askContext.locationEnabled");

    // The environment now: the time text, the translation target (the one stored in `defaults`,
    // else the settings' one; automatic leaves it out) and, with `defaults`, the calendar events
    // and the place while their switches are on. A switch whose access is missing is written
    // false. Synchronous; never fails.
    [[nodiscard]] static AskEnvironment current(Preferences *defaults, const AskContextSources &sources);

    // Now in the system's time zone: "yyyy-MM-dd EEEE HH:mm" in simplified Chinese (the weekday
    // written out), then " UTC+8" (the whole hours of the offset).
    [[nodiscard]] static QString currentTimeString();
    // The same for a moment and an ICU time-zone id ("Asia/Shanghai", "GMT-00:30"); the hours of
    // the offset are truncated toward zero.
    [[nodiscard]] static QString timeString(double msSince1970, const QByteArray &zoneId);

    // A present path replaces the clipboard image; none keeps it.
    [[nodiscard]] AskEnvironment withClipboardImagePath(const std::optional<QString> &path) const;
    // The screenshot path, none clearing it.
    [[nodiscard]] AskEnvironment withScreenContextImagePath(const std::optional<QString> &path) const;
    // Both application fields, none clearing them.
    [[nodiscard]] AskEnvironment withFrontmostApp(const std::optional<QString> &bundleId,
                                                     const std::optional<QString> &name) const;
};
