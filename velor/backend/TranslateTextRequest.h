#pragma once

#include "settings/TranslationTargetLanguage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The selection translation's request (POST keyboard/action).
namespace TranslateTextRequest {

// The user's preferred languages as the desktop lists them, most preferred first.
[[nodiscard]] QStringList systemPreferredLanguages();

// The JSON body, compact with sorted keys ("/" written as "\/"): "action" "translate",
// "referenceKind" "clipboardText", the trimmed "text"; for an explicit target its display name
// ("translationTargetLanguage") and "translationTargetExplicit" true; for the automatic target
// the display name of the user's own language as "nativeLanguage", when the first preferred
// language is one of the targets; "hostApp" when it is a plain bundle identifier.
[[nodiscard]] QByteArray body(const QString &text, TranslationTargetLanguage target,
                              const std::optional<QString> &hostApp,
                              const QStringList &preferredLanguages = systemPreferredLanguages());

} // namespace TranslateTextRequest
