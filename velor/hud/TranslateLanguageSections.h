#pragma once

#include "settings/TranslationTargetLanguage.h"

#include <QList>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The two sections of the translation-language list: the pinned languages ("auto", "en", "zh",
// "zh-Hant", "ja", "ko") and every other target in declaration order.
struct TranslateLanguageSections {
    QList<TranslationTargetLanguage> pinned;
    QList<TranslationTargetLanguage> rest;

    [[nodiscard]] static TranslateLanguageSections make();
};

// The list's rows for QML: each row a map {code, name} with the simplified-Chinese name (the
// view localises it, so it follows the interface language).
class TranslateLanguageRows : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QVariantList pinned() const;
    Q_INVOKABLE QVariantList rest() const;
};
