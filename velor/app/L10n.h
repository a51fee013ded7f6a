#pragma once

#include "app/AppLanguage.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <concepts>
#include <optional>

// The interface texts. Every user-visible text is written in the code as its simplified-Chinese
// wording, which is also its key in the string tables (velor/resources/strings/<code>/<area>.strings):
//
//     L10n::format(QStringLiteral("关闭"))                                  // "Close" in English
//     L10n::format(QStringLiteral("操作太频繁，请 {0} 秒后再试"), {seconds})
//     L10n::format(QStringLiteral("关闭"), {}, QStringLiteral("开关"))      // tries "关闭@@开关" first
//
// Every key the code uses needs an English entry (a test scans the sources for them). A language
// whose table lacks a key shows the key itself. Everything here is safe from any thread.
namespace L10n {

// One argument of format(): a text as is, an integer in plain decimal (no grouping) or a double in
// its shortest round-trip form.
class Argument {
public:
    Argument(const QString &text) : m_text(text) {}
    Argument(const char *utf8) : m_text(QString::fromUtf8(utf8)) {}
    Argument(QLatin1String text) : m_text(text) {}
    template<std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    Argument(T value) : m_text(QString::number(value)) {}
    Argument(double value);
    Argument(bool) = delete; // say what a flag means in words instead

    [[nodiscard]] const QString &text() const { return m_text; }

private:
    QString m_text;
};

// The text of `key` in the current interface language: that language's table under key + "@@" +
// context (when a context is given), then under the key, else the key. Simplified Chinese shows
// the key, except where its own small table (zh-Hans) gives a key another form: a key must keep
// its bytes, and its shown text uses full-width punctuation. Only when at least one argument is given are the
// placeholders filled (see substitute()); without arguments the text comes back exactly as found.
[[nodiscard]] QString format(const QString &key, const QList<Argument> &arguments = {}, const QString &context = {});

// Fills the placeholders of `templateText` in one pass, so an argument's own braces stay as they are:
//   "{N}"            argument N
//   "{N|one|other}"  `one` when argument N is "1", else `other`
//   "{{" and "}}"    a literal brace
// A placeholder whose index has no argument, and any other use of braces, stay unchanged.
[[nodiscard]] QString substitute(const QString &templateText, const QStringList &arguments);

// The effective interface language, worked out once (stored choice, the system's preferred
// languages, the tables there are) and kept until VelorLanguageModel::setChoice changes it.
[[nodiscard]] AppLanguage currentLanguage();

// The code of currentLanguage() ("X-Velor-Locale" header), or none when Velor ships no table
// besides simplified Chinese.
[[nodiscard]] std::optional<QString> currentLanguageCode();

// The user's explicit choice: the language whose code is stored under "velor.ui.language" in the
// standard preferences; none when absent or not a language code (follow the system).
[[nodiscard]] std::optional<AppLanguage> storedChoice();

// The languages with a string table in `stringsFolder` ("<code>/*.strings"), in declaration order;
// simplified Chinese is always one of them. An empty folder path gives simplified Chinese only.
[[nodiscard]] QList<AppLanguage> availableLanguages(const QString &stringsFolder);
// ... in the tables Velor ships.
[[nodiscard]] QList<AppLanguage> availableLanguages();

// An integer with the digit grouping of the current interface language's locale.
[[nodiscard]] QString formatNumber(qint64 value);

// A page of the product web site: the site of `language` (one for simplified Chinese, one for the
// others), then "/" + the lower-cased code for the languages the site offers (English, Japanese,
// Korean, Vietnamese, traditional Chinese as "zh-hant"), then `path` with a "/" put in front
// when it has none.
[[nodiscard]] QString webURLString(const QString &path, AppLanguage language);
// webURLString as a URL; when that is not a valid URL, the bare site of the language.
[[nodiscard]] QUrl webURL(const QString &path, AppLanguage language);
// ... for the current interface language.
[[nodiscard]] QUrl webURL(const QString &path);

} // namespace L10n
