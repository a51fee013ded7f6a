#pragma once

#include "core/Json.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The language of the user's first preferred system language among `supportedCodes`: the first
// entry, lower-cased and split at "-" and "_". "zh" gives "zh-Hant" when any component is "hant",
// "tw", "hk" or "mo", else "zh"; "no" gives "nb"; "in" gives "id"; "auto" and an empty list give
// none; any other first component is returned when `supportedCodes` holds it.
[[nodiscard]] std::optional<QString> translationLanguageCode(const QStringList &preferredLanguages,
                                                             const QSet<QString> &supportedCodes);

// The JSON object of a selection translation (POST keyboard/action): "action" "translate",
// "referenceKind" and "text" (trimmed of white space and newlines) always; for a target other than
// "auto" its display name as "translationTargetLanguage" and "translationTargetExplicit" true; for
// "auto" the user's own language as "nativeLanguage" when there is one; "hostApp" only when it is a
// bundle identifier of at most 128 ASCII letters, digits, ".", "-" and "_".
[[nodiscard]] Json::Value translateRequestContext(const QString &text, const QString &referenceKind,
                                                  const QString &targetCode, const QString &targetDisplayName,
                                                  const std::optional<QString> &hostApp,
                                                  const std::optional<QString> &nativeLanguage);
