#pragma once

#include "core/Json.h"
#include "delivery/ResultDestination.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The language of the user's first preferred system language among `supportedCodes`: the first
// entry, lower-cased and split at "-" and "_". "zh" gives "zh-Hant" when any component is "hant",
// "tw", "hk" or "mo", else "zh" (both whatever `supportedCodes` holds); otherwise the first
// component, "no" read as "nb" and "in" as "id", when `supportedCodes` holds it; "auto" and an
// empty list give none.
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

// True when the text holds anything but ASCII letters, digits, "-", "." and "_".
[[nodiscard]] bool containsNonIdentifierCharacter(const QString &text);

// The selected text a selection translation may send.
struct TranslationSource {
    enum class Kind { text, tooLong, none };
    Kind kind = Kind::none;
    QString text;

    [[nodiscard]] static TranslationSource ofText(QString value) { return {Kind::text, std::move(value)}; }
    [[nodiscard]] static TranslationSource tooLong() { return {Kind::tooLong, {}}; }
    [[nodiscard]] static TranslationSource none() { return {}; }
    friend bool operator==(const TranslationSource &, const TranslationSource &) = default;
};

// Only a selection read from a field (range-backed or read-only) is translated; a blank one is
// none, one of more than `maxScalars` Unicode scalars too long; the text goes as it is (untrimmed).
[[nodiscard]] TranslationSource translationSourceText(const QString &text, SelectionEvidence kind, qint64 maxScalars);

namespace TranslateLanguageList {
struct Ordered {
    QStringList pinned;
    QStringList rest;
};
// The HUD's language list: the pinned codes ("auto", "en", "zh", "zh-Hant", "ja", "ko") that are
// available, in that order, then every other available code in its own order.
[[nodiscard]] Ordered orderedCodes(const QStringList &codes);
} // namespace TranslateLanguageList

// The translation chip's title: "翻译 · 自动" for "auto", else "翻译成{0}" with the localised
// display name.
[[nodiscard]] QString translationChipTitle(const QString &code, const QString &name);

// The translation between the white space that surrounded the selection: a source of white space
// only (or empty) leaves the translation as it came.
[[nodiscard]] QString reapplyingSurroundingWhitespace(const QString &source, const QString &translated);
