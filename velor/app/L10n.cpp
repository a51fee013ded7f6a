/*
 * Turns a key into the text shown to the user and answers which language that is. format() takes
 * the current language and its table from the shared L10nState, looks the key up and passes the
 * found text to substitute() to fill in the arguments. The language and the tables are cached in
 * that state, while storedChoice() reads the preferences on each call. Number formatting and web
 * addresses build on the same language codes as the tables.
 */
#include "app/L10n.h"

#include "app/AppConfiguration.h"
#include "app/L10nState.h"
#include "app/VelorLanguageModel.h"
#include "platform/preferences/Preferences.h"

#include <QFileInfo>
#include <QLocale>

namespace L10n {
namespace {

// Reads "{N" or "{N|one|other" at `pos` (just after the "{"). On success returns the index, sets
// `end` past the closing "}" and fills the two forms when present.
std::optional<qsizetype> readPlaceholder(const QString &text, qsizetype pos, qsizetype *end,
                                         std::optional<std::pair<QString, QString>> *forms)
{
    // pos is a copy and the outputs are written only on success, so after a failed read the caller
    // still stands at its "{" and can print it as plain text.
    qsizetype index = 0;
    qsizetype digits = 0;
    while (pos < text.size() && text.at(pos) >= QLatin1Char('0') && text.at(pos) <= QLatin1Char('9')) {
        // At most six digits, so the index stays within 999999 and cannot overflow; a seventh
        // makes the whole thing plain text.
        if (++digits > 6)
            return std::nullopt;
        index = index * 10 + (text.at(pos).unicode() - '0');
        ++pos;
    }
    if (digits == 0 || pos >= text.size())
        return std::nullopt;
    if (text.at(pos) == QLatin1Char('}')) {
        *end = pos + 1;
        forms->reset();
        return index;
    }
    if (text.at(pos) != QLatin1Char('|'))
        return std::nullopt;
    // Plural form: two plain texts without braces or bars, "|one|other}".
    auto readForm = [&](QChar terminator, QString *form) {
        // pos stands on the "|" in front of the form. On success it stops on the terminator, which
        // for the first form is the "|" that the second call starts from; a form may be empty.
        const qsizetype start = ++pos;
        while (pos < text.size() && text.at(pos) != QLatin1Char('|') && text.at(pos) != QLatin1Char('{')
               && text.at(pos) != QLatin1Char('}'))
            ++pos;
        if (pos >= text.size() || text.at(pos) != terminator)
            return false;
        *form = text.mid(start, pos - start);
        return true;
    };
    QString one;
    QString other;
    if (!readForm(QLatin1Char('|'), &one) || !readForm(QLatin1Char('}'), &other))
        return std::nullopt;
    *end = pos + 1;
    *forms = std::make_pair(one, other);
    return index;
}

} // namespace

// The decimal point is "." whatever the locale: 2.5 gives "2.5".
Argument::Argument(double value)
    : m_text(QString::number(value, 'g', QLocale::FloatingPointShortest))
{
}

QString format(const QString &key, const QList<Argument> &arguments, const QString &context)
{
    L10nState &state = L10nState::shared();
    const AppLanguage language = state.currentLanguage();
    QString text = key;
    // Simplified Chinese shows the key itself, unless its own table gives the text another form
    // (full-width punctuation in a key that must keep its bytes).
    if (const auto table = state.table(language)) {
        // constEnd() stands for not found, so an empty context and a context without its own entry
        // both go on to the plain key.
        auto found = table->constEnd();
        if (!context.isEmpty())
            found = table->constFind(key + QStringLiteral("@@") + context);
        if (found == table->constEnd())
            found = table->constFind(key);
        if (found != table->constEnd())
            text = *found;
    }
    if (arguments.isEmpty())
        return text;
    QStringList texts;
    texts.reserve(arguments.size());
    for (const Argument &argument : arguments)
        texts.append(argument.text());
    return substitute(text, texts);
}

QString substitute(const QString &templateText, const QStringList &arguments)
{
    QString result;
    result.reserve(templateText.size());
    qsizetype pos = 0;
    while (pos < templateText.size()) {
        const QChar c = templateText.at(pos);
        const QChar next = pos + 1 < templateText.size() ? templateText.at(pos + 1) : QChar();
        // Doubled braces are taken before placeholders, so "{{0}}" gives "{0}" and not argument 0.
        if ((c == QLatin1Char('{') && next == QLatin1Char('{')) || (c == QLatin1Char('}') && next == QLatin1Char('}'))) {
            result.append(c);
            pos += 2;
            continue;
        }
        if (c == QLatin1Char('{')) {
            qsizetype end = 0;
            std::optional<std::pair<QString, QString>> forms;
            const auto index = readPlaceholder(templateText, pos + 1, &end, &forms);
            if (index && *index < arguments.size()) {
                const QString &argument = arguments.at(*index);
                // The choice compares text: with "{0|file|files}", "1" gives "file", while "0",
                // "2" and "1.0" give "files".
                if (forms)
                    result.append(argument == QLatin1String("1") ? forms->first : forms->second);
                else
                    result.append(argument);
                pos = end;
                continue;
            }
            if (index) {
                // No such argument: the placeholder stays as written.
                result.append(QStringView(templateText).mid(pos, end - pos));
                pos = end;
                continue;
            }
        }
        result.append(c);
        ++pos;
    }
    return result;
}

AppLanguage currentLanguage()
{
    return L10nState::shared().currentLanguage();
}

std::optional<QString> currentLanguageCode()
{
    L10nState &state = L10nState::shared();
    // currentLanguage() first: it also works out whether there is more than one localisation.
    const AppLanguage language = state.currentLanguage();
    if (state.hasSingleLocalization())
        return std::nullopt;
    return AppLanguages::code(language);
}

std::optional<AppLanguage> storedChoice()
{
    const auto code = Preferences::standard().stringValue(VelorLanguageModel::kChoiceKey);
    if (!code)
        return std::nullopt;
    return AppLanguages::fromCode(*code);
}

QList<AppLanguage> availableLanguages(const QString &stringsFolder)
{
    QList<AppLanguage> languages;
    for (AppLanguage language : AppLanguages::all) {
        // Needs no table, since its keys are already the shown text.
        if (language == AppLanguage::simplifiedChinese) {
            languages.append(language);
            continue;
        }
        // A language counts as available once its folder holds a .strings file; whether that file
        // can be parsed is not checked here.
        if (!L10nState::tableFiles(stringsFolder, AppLanguages::code(language)).isEmpty())
            languages.append(language);
    }
    return languages;
}

QList<AppLanguage> availableLanguages()
{
    return availableLanguages(L10nState::mainStringsFolder());
}

QString formatNumber(qint64 value)
{
    const QLocale locale(AppLanguages::code(currentLanguage()));
    return locale.toString(value);
}

QString webURLString(const QString &path, AppLanguage language)
{
    QString text = siteBaseURL(language);
    // Path "help" in English adds "/en" and then "/help"; in simplified Chinese only "/help"
    // follows the base.
    if (language != AppLanguage::simplifiedChinese)
        text += QLatin1Char('/') + AppLanguages::code(language).toLower();
    if (!path.startsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    return text + path;
}

QUrl webURL(const QString &path, AppLanguage language)
{
    // Strict parsing refuses a malformed path, such as one with a stray "%", rather than repairing
    // it; such a call then leads to the bare site.
    const QUrl url(webURLString(path, language), QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty())
        return url;
    return QUrl(siteBaseURL(language));
}

QUrl webURL(const QString &path)
{
    return webURL(path, currentLanguage());
}

} // namespace L10n
