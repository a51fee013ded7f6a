#pragma once

#include "settings/MacTranslationTargetLanguage.h"

#include <QList>
#include <QString>

#include <optional>

// A calendar event of the ask environment, sent as it is.
struct MacAskCalendarEvent {
    QString title;
    QString start;
    QString end;
    std::optional<QString> location;
    friend bool operator==(const MacAskCalendarEvent &, const MacAskCalendarEvent &) = default;
};

// What the ask request knows about the user's surroundings. A value: the ask request copies it
// with another screenshot path for its second run.
struct MacAskEnvironment {
    std::optional<QString> time;
    std::optional<QString> locale; // the place name
    std::optional<QList<MacAskCalendarEvent>> events;
    std::optional<QString> clipboard;
    std::optional<QString> clipboardImagePath;      // a JPEG file
    std::optional<MacTranslationTargetLanguage> translationTargetLanguage;
    std::optional<QString> screenContextImagePath;  // a JPEG file
    std::optional<QString> frontmostAppBundleId;
    std::optional<QString> frontmostAppName;
    friend bool operator==(const MacAskEnvironment &, const MacAskEnvironment &) = default;
};
