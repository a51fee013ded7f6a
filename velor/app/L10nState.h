#pragma once

#include "app/AppLanguage.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <mutex>
#include <optional>

// The localisation state behind L10n: the string tables, loaded on first use and cached (a
// missing or unreadable table is remembered as missing), and the effective interface language.
// One lock guards all of it, so L10n works from any thread. Files are read and the language is
// worked out outside the lock (Qt may translate an error text meanwhile, which comes back here).
//
// A language's string table is every "<code>/*.strings" file of the strings folder (one file per
// area, so that areas never edit one another's files), read in name order. Each is UTF-8 text in
// the ".strings" syntax:
//     /* a comment */  // or a line comment
//     "关闭" = "Close";
//     "关闭@@开关" = "Off";
// with the escapes \" \\ \n \t \r and \uXXXX (or \UXXXX) inside quotes.
class L10nState {
public:
    using StringTable = QHash<QString, QString>;
    using LanguagesProvider = std::function<QStringList()>;

    // `stringsFolder` holds the tables (empty: there are none); `preferredLanguages` gives the
    // system's preferred languages, most preferred first ("en-GB", "zh-Hant-TW" ...).
    explicit L10nState(QString stringsFolder = mainStringsFolder(),
                       LanguagesProvider preferredLanguages = systemPreferredLanguages);

    // The state L10n uses. Tests install their own (nullptr restores the built-in one); the caller
    // keeps ownership and refreshes VelorLanguageModel::shared() afterwards.
    [[nodiscard]] static L10nState &shared();
    static void setShared(L10nState *state);

    // The tables Velor ships (Qt resources).
    [[nodiscard]] static QString mainStringsFolder();
    // The desktop's preferred UI languages (LANGUAGE, LC_MESSAGES, LANG), as BCP 47 tags.
    [[nodiscard]] static QStringList systemPreferredLanguages();

    [[nodiscard]] QString stringsFolder() const { return m_stringsFolder; }

    // The table of `language`: cached, loaded on first use; none when missing or unreadable.
    [[nodiscard]] std::optional<StringTable> table(AppLanguage language);

    // The effective language: computed on first use, then cached until recompute().
    [[nodiscard]] AppLanguage currentLanguage();
    // True when the only localisation is simplified Chinese (no table for any other language).
    [[nodiscard]] bool hasSingleLocalization();
    // Works the language out again from the stored choice, the preferred languages and the
    // tables; returns it.
    AppLanguage recompute();

    // The effective language: the stored choice when it is available; else the first preferred
    // language (mapped by languageForTag) that is available; else simplified Chinese.
    [[nodiscard]] static AppLanguage resolve(std::optional<AppLanguage> storedChoice,
                                             const QStringList &preferredLanguages,
                                             const QList<AppLanguage> &available);
    // The interface language a locale tag stands for: Chinese with a traditional script or a
    // region of Taiwan, Hong Kong or Macao → traditional Chinese; other Chinese → simplified;
    // otherwise its base language when that is one of ours ("en-GB" → English); else none.
    [[nodiscard]] static std::optional<AppLanguage> languageForTag(const QString &tag);

    // True while this thread is loading a table or working the language out. Qt may translate an
    // error text meanwhile (a file that cannot be opened); L10nTranslator then leaves it as is
    // instead of coming back here.
    [[nodiscard]] static bool busyOnThisThread();

    // The files that make up the table of language `code` in `stringsFolder`, in name order.
    [[nodiscard]] static QStringList tableFiles(const QString &stringsFolder, const QString &code);

    // Reads a table; none (with a reason in `error`) when the text is not well-formed.
    [[nodiscard]] static std::optional<StringTable> parseStrings(const QByteArray &bytes, QString *error = nullptr);

private:
    struct Resolution {
        AppLanguage language;
        bool singleLocalization;
    };
    [[nodiscard]] Resolution computeResolution() const;

    const QString m_stringsFolder;
    const LanguagesProvider m_preferredLanguages;
    std::mutex m_lock;
    // Indexed by AppLanguage.
    std::array<std::optional<StringTable>, AppLanguages::all.size()> m_tables;
    std::array<bool, AppLanguages::all.size()> m_missing{};
    std::optional<AppLanguage> m_current;
    bool m_singleLocalization = true;
};
