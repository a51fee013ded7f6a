/*
 * Works out the interface language and loads the string tables, each on first use, and keeps both
 * for the functions in L10n. The language comes from the stored choice, then the system's
 * preferred languages, narrowed to those with table files; tables are read file by file through
 * StringsReader and merged per language. m_lock guards the cached results but is not held while
 * files or preferences are read, so two threads may do the same work, and the first result stored
 * is kept. Only recompute() replaces a language already worked out; loaded tables stay.
 */
#include "app/L10nState.h"

#include "app/L10n.h"
#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <atomic>
#include <mutex>

namespace {

// Null means the built-in state is used. Only the pointer is kept, so whoever installs a state
// must keep it alive while any thread can still use it.
std::atomic<L10nState *> installedState{nullptr};

// A depth rather than a flag, so the end of an inner scope leaves an outer one in force; being per
// thread, it needs no lock.
thread_local int busyDepth = 0;

// Marks this thread busy with the state while it exists.
struct BusyScope {
    BusyScope() { ++busyDepth; }
    ~BusyScope() { --busyDepth; }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;
};

// Reads the ".strings" syntax: quoted key = quoted value ; with comments in between.
class StringsReader {
public:
    explicit StringsReader(const QString &text) : m_text(text) {}

    std::optional<L10nState::StringTable> read(QString *error)
    {
        // The end of the text is accepted only between entries, and each entry needs its ";". An
        // empty text thus gives an empty table, not a failure, while one bad entry fails the whole
        // text.
        L10nState::StringTable table;
        while (true) {
            if (!skipSpaceAndComments())
                return fail(error, QStringLiteral("unterminated comment"));
            if (atEnd())
                return table;
            QString key;
            QString value;
            if (!readQuoted(&key))
                return fail(error, QStringLiteral("expected a quoted key"));
            if (!skipSpaceAndComments() || !take(QLatin1Char('=')))
                return fail(error, QStringLiteral("expected '='"));
            if (!skipSpaceAndComments() || !readQuoted(&value))
                return fail(error, QStringLiteral("expected a quoted value"));
            if (!skipSpaceAndComments() || !take(QLatin1Char(';')))
                return fail(error, QStringLiteral("expected ';'"));
            table.insert(key, value);
        }
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    // Past the end this is a null character, which is neither a space nor a character looked for
    // here, so take() fails there without a check of its own.
    QChar peek(qsizetype offset = 0) const
    {
        return m_pos + offset < m_text.size() ? m_text.at(m_pos + offset) : QChar();
    }
    bool take(QChar c)
    {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }

    std::nullopt_t fail(QString *error, const QString &what) const
    {
        if (error) {
            const qsizetype line = m_text.left(m_pos).count(QLatin1Char('\n')) + 1;
            *error = QStringLiteral("line %1: %2").arg(line).arg(what);
        }
        return std::nullopt;
    }

    // False only for a comment that never ends.
    bool skipSpaceAndComments()
    {
        while (!atEnd()) {
            if (peek().isSpace()) {
                ++m_pos;
            } else if (peek() == QLatin1Char('/') && peek(1) == QLatin1Char('/')) {
                while (!atEnd() && peek() != QLatin1Char('\n'))
                    ++m_pos;
            } else if (peek() == QLatin1Char('/') && peek(1) == QLatin1Char('*')) {
                const qsizetype end = m_text.indexOf(QLatin1String("*/"), m_pos + 2);
                if (end < 0)
                    return false;
                m_pos = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    // Line breaks may stand inside the quotes. The output is set only at the closing quote; an
    // unknown escape or the end of the text fails.
    bool readQuoted(QString *out)
    {
        if (!take(QLatin1Char('"')))
            return false;
        QString result;
        while (!atEnd()) {
            const QChar c = m_text.at(m_pos++);
            if (c == QLatin1Char('"')) {
                *out = result;
                return true;
            }
            if (c != QLatin1Char('\\')) {
                result.append(c);
                continue;
            }
            if (atEnd())
                return false;
            const QChar escaped = m_text.at(m_pos++);
            switch (escaped.unicode()) {
            case '"': result.append(QLatin1Char('"')); break;
            case '\\': result.append(QLatin1Char('\\')); break;
            case '\'': result.append(QLatin1Char('\'')); break;
            case 'n': result.append(QLatin1Char('\n')); break;
            case 't': result.append(QLatin1Char('\t')); break;
            case 'r': result.append(QLatin1Char('\r')); break;
            case 'u':
            case 'U': {
                bool ok = false;
                const uint code = m_text.mid(m_pos, 4).toUInt(&ok, 16);
                if (!ok || m_pos + 4 > m_text.size())
                    return false;
                m_pos += 4;
                result.append(QChar(char16_t(code)));
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    const QString m_text;
    qsizetype m_pos = 0;
};

// The enumerator's value is the slot in m_tables and m_missing, so each language's value must lie
// within both.
std::size_t indexOf(AppLanguage language)
{
    return std::size_t(language);
}

} // namespace

L10nState::L10nState(QString stringsFolder, LanguagesProvider preferredLanguages)
    : m_stringsFolder(std::move(stringsFolder))
    , m_preferredLanguages(std::move(preferredLanguages))
{
}

L10nState &L10nState::shared()
{
    if (L10nState *state = installedState.load())
        return *state;
    static L10nState builtIn;
    return builtIn;
}

void L10nState::setShared(L10nState *state)
{
    installedState.store(state);
}

QStringList L10nState::tableFiles(const QString &stringsFolder, const QString &code)
{
    // Without this an empty folder would turn into a path such as "/en" at the root of the file
    // system.
    if (stringsFolder.isEmpty())
        return {};
    // The built-in tables never change while the program runs, and the language is resolved
    // again on every change of the choice: their listing is kept.
    const bool builtIn = stringsFolder.startsWith(QLatin1String(":/"));
    static std::mutex builtInLock;
    static QHash<QString, QStringList> builtInFiles;
    const QString path = stringsFolder + QLatin1Char('/') + code;
    if (builtIn) {
        std::lock_guard lock(builtInLock);
        if (const auto found = builtInFiles.constFind(path); found != builtInFiles.constEnd())
            return *found;
    }
    const QDir folder(path);
    QStringList files;
    // Filtered here rather than with a name filter, which compiles a pattern on every listing.
    for (const QString &name : folder.entryList(QDir::Files, QDir::Name)) {
        if (name.endsWith(QLatin1String(".strings")))
            files.append(folder.filePath(name));
    }
    if (builtIn) {
        std::lock_guard lock(builtInLock);
        builtInFiles.insert(path, files);
    }
    return files;
}

QString L10nState::mainStringsFolder()
{
    return QStringLiteral(":/Velor/resources/strings");
}

QStringList L10nState::systemPreferredLanguages()
{
    return QLocale::system().uiLanguages();
}

std::optional<L10nState::StringTable> L10nState::table(AppLanguage language)
{
    const std::size_t index = indexOf(language);
    {
        std::lock_guard lock(m_lock);
        if (m_tables[index])
            return m_tables[index];
        // A language found to have no readable table is remembered as well, so its folder is not
        // searched on each lookup.
        if (m_missing[index])
            return std::nullopt;
    }
    std::optional<StringTable> loaded;
    if (!m_stringsFolder.isEmpty()) {
        const BusyScope busy;
        const QString code = AppLanguages::code(language);
        for (const QString &path : tableFiles(m_stringsFolder, code)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            QString error;
            const std::optional<StringTable> part = parseStrings(file.readAll(), &error);
            // One broken file costs only its own texts; the language's other files still load.
            if (!part) {
                qCWarning(lcApp).noquote().nospace() << "MAC-L10N table=" << code << " file="
                                                     << QFileInfo(path).fileName() << " unreadable=" << error;
                continue;
            }
            if (!loaded)
                loaded.emplace();
            loaded->insert(*part);
        }
    }
    std::lock_guard lock(m_lock);
    // Another thread may have got there first; its result stands.
    if (m_tables[index])
        return m_tables[index];
    if (m_missing[index])
        return std::nullopt;
    if (!loaded) {
        m_missing[index] = true;
        return std::nullopt;
    }
    m_tables[index] = loaded;
    return loaded;
}

AppLanguage L10nState::currentLanguage()
{
    {
        std::lock_guard lock(m_lock);
        if (m_current)
            return *m_current;
    }
    const Resolution resolution = computeResolution();
    std::lock_guard lock(m_lock);
    // Tested again because the lock was free meanwhile: a result stored by recompute() must not be
    // replaced by this possibly older one.
    if (!m_current) {
        m_current = resolution.language;
        m_singleLocalization = resolution.singleLocalization;
    }
    return *m_current;
}

// currentLanguage() fills m_singleLocalization together with m_current, so it has to run first,
// and before the lock, which it takes itself.
bool L10nState::hasSingleLocalization()
{
    (void)currentLanguage();
    std::lock_guard lock(m_lock);
    return m_singleLocalization;
}

AppLanguage L10nState::recompute()
{
    const Resolution resolution = computeResolution();
    std::lock_guard lock(m_lock);
    m_current = resolution.language;
    m_singleLocalization = resolution.singleLocalization;
    return resolution.language;
}

bool L10nState::busyOnThisThread()
{
    return busyDepth > 0;
}

L10nState::Resolution L10nState::computeResolution() const
{
    const BusyScope busy;
    const QList<AppLanguage> available = L10n::availableLanguages(m_stringsFolder);
    const QStringList preferred = m_preferredLanguages ? m_preferredLanguages() : QStringList();
    // The list always holds simplified Chinese, so a size of 1 means there is no other table.
    return {resolve(L10n::storedChoice(), preferred, available), available.size() <= 1};
}

AppLanguage L10nState::resolve(std::optional<AppLanguage> storedChoice, const QStringList &preferredLanguages,
                               const QList<AppLanguage> &available)
{
    // A choice without a table is passed over. With "ja-JP" then "en-US" preferred and a table
    // only for English, the loop goes past the first and returns English.
    if (storedChoice && available.contains(*storedChoice))
        return *storedChoice;
    for (const QString &tag : preferredLanguages) {
        const auto language = languageForTag(tag);
        if (language && available.contains(*language))
            return *language;
    }
    return AppLanguage::simplifiedChinese;
}

std::optional<AppLanguage> L10nState::languageForTag(const QString &tag)
{
    // POSIX forms ("zh_TW.UTF-8@x") and BCP 47 forms ("zh-Hant-TW") alike.
    QString normalized = tag.trimmed().toLower();
    // When the character is absent, left() gets -1 and returns the whole text. "zh_TW.UTF-8@x"
    // ends up as "zh-tw".
    normalized = normalized.left(normalized.indexOf(QLatin1Char('.')));
    normalized = normalized.left(normalized.indexOf(QLatin1Char('@')));
    normalized.replace(QLatin1Char('_'), QLatin1Char('-'));
    const QStringList parts = normalized.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    if (parts.first() == QLatin1String("zh")) {
        for (const QString &part : parts.mid(1)) {
            if (part == QLatin1String("hant") || part == QLatin1String("tw") || part == QLatin1String("hk")
                || part == QLatin1String("mo"))
                return AppLanguage::traditionalChinese;
        }
        return AppLanguage::simplifiedChinese;
    }
    // Outside Chinese only the first part counts, so "en-gb" is looked up as "en".
    return AppLanguages::fromCode(parts.first());
}

std::optional<L10nState::StringTable> L10nState::parseStrings(const QByteArray &bytes, QString *error)
{
    QString text = QString::fromUtf8(bytes);
    // A byte order mark left in front is neither a space nor a quote and would make the first key
    // fail.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return StringsReader(text).read(error);
}
