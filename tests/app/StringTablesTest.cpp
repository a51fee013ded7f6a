#include "app/AppLanguage.h"
#include "app/L10nState.h"

#include "support/TestRegistry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

// Checks the string tables against the code: every text key the sources use has an entry in
// every offered language, and every shipped table is well-formed and keeps its keys' placeholders.
//
// A text key is found in the sources as
//  - the first argument, a string literal, of L10n::format / L10n.format / qsTr / tr / QT_TR_NOOP
//    (C++ and QML), and
//  - any string literal holding a Chinese character (error source texts, titles kept in tables,
//    keys passed on through variables), unless its line carries the comment "l10n-ignore".
namespace {

struct Token {
    enum Kind { literal, other } kind;
    QString text; // the decoded literal, or the identifier / punctuation character
    int line;
};

struct FoundKey {
    QString key;
    QString file;
    int line;
};

bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

bool hasHan(const QString &text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF))
            return true;
    }
    return false;
}

// A small lexer for C++ and QML/JavaScript: string literals (decoded; adjacent C++ literals are
// joined), identifiers and punctuation; comments and character literals are skipped.
class Lexer {
public:
    Lexer(const QString &source, bool javaScript) : m_s(source), m_js(javaScript) {}

    QList<Token> tokens()
    {
        QList<Token> out;
        while (m_i < m_s.size()) {
            const QChar c = m_s.at(m_i);
            if (c == QLatin1Char('\n')) {
                ++m_line;
                ++m_i;
            } else if (c.isSpace()) {
                ++m_i;
            } else if (c == QLatin1Char('/') && peek(1) == QLatin1Char('/')) {
                while (m_i < m_s.size() && m_s.at(m_i) != QLatin1Char('\n'))
                    ++m_i;
            } else if (c == QLatin1Char('/') && peek(1) == QLatin1Char('*')) {
                const qsizetype end = m_s.indexOf(QLatin1String("*/"), m_i + 2);
                advanceTo(end < 0 ? m_s.size() : end + 2);
            } else if (c == QLatin1Char('"') || (m_js && (c == QLatin1Char('\'') || c == QLatin1Char('`')))) {
                add(out, quoted(c));
            } else if (c == QLatin1Char('\'')) {
                quoted(c); // a character literal
            } else if (isIdentifierChar(c)) {
                const qsizetype start = m_i;
                // Digit separators (1'000) belong to the number.
                const bool number = c.isDigit();
                while (m_i < m_s.size() && (isIdentifierChar(m_s.at(m_i)) || (number && m_s.at(m_i) == QLatin1Char('\''))))
                    ++m_i;
                const QString word = m_s.mid(start, m_i - start);
                if (!m_js && peek() == QLatin1Char('"') && isRawPrefix(word))
                    add(out, raw());
                else if (!m_js && peek() == QLatin1Char('"') && isPrefix(word))
                    add(out, quoted(QLatin1Char('"')));
                else
                    out.append({Token::other, word, m_line});
            } else {
                out.append({Token::other, QString(c), m_line});
                ++m_i;
            }
        }
        return out;
    }

private:
    QChar peek(qsizetype offset = 0) const { return m_i + offset < m_s.size() ? m_s.at(m_i + offset) : QChar(); }

    static bool isPrefix(const QString &word)
    {
        return word == QLatin1String("u8") || word == QLatin1String("u") || word == QLatin1String("U") || word == QLatin1String("L");
    }
    static bool isRawPrefix(const QString &word) { return word.endsWith(QLatin1Char('R')) && (word.size() == 1 || isPrefix(word.chopped(1))); }

    void advanceTo(qsizetype end)
    {
        m_line += int(QStringView(m_s).mid(m_i, end - m_i).count(QLatin1Char('\n')));
        m_i = end;
    }

    void add(QList<Token> &out, Token token)
    {
        // A user-defined suffix (u"..."_s) is part of the literal.
        while (m_i < m_s.size() && isIdentifierChar(m_s.at(m_i)))
            ++m_i;
        if (!m_js && !out.isEmpty() && out.last().kind == Token::literal)
            out.last().text += token.text; // "a" "b" is one literal in C++
        else
            out.append(token);
    }

    Token raw()
    {
        const int line = m_line;
        const qsizetype open = m_s.indexOf(QLatin1Char('('), m_i);
        const QString delimiter = m_s.mid(m_i + 1, open - m_i - 1);
        const QString close = QLatin1Char(')') + delimiter + QLatin1Char('"');
        const qsizetype end = m_s.indexOf(close, open);
        const QString text = m_s.mid(open + 1, end - open - 1);
        advanceTo(end < 0 ? m_s.size() : end + close.size());
        return {Token::literal, text, line};
    }

    Token quoted(QChar quote)
    {
        const int line = m_line;
        QString text;
        ++m_i;
        while (m_i < m_s.size() && m_s.at(m_i) != quote) {
            QChar c = m_s.at(m_i++);
            if (c == QLatin1Char('\n'))
                ++m_line;
            if (c != QLatin1Char('\\') || m_i >= m_s.size()) {
                text.append(c);
                continue;
            }
            c = m_s.at(m_i++);
            switch (c.unicode()) {
            case 'n': text.append(QLatin1Char('\n')); break;
            case 't': text.append(QLatin1Char('\t')); break;
            case 'r': text.append(QLatin1Char('\r')); break;
            case '0': text.append(QChar(0)); break;
            case 'u': {
                const qsizetype digits = m_js && peek() == QLatin1Char('{') ? -1 : 4;
                if (digits < 0) {
                    const qsizetype end = m_s.indexOf(QLatin1Char('}'), m_i);
                    text.append(QString::fromUcs4(std::array<char32_t, 1>{char32_t(m_s.mid(m_i + 1, end - m_i - 1).toUInt(nullptr, 16))}.data(), 1));
                    m_i = end + 1;
                } else {
                    text.append(QChar(char16_t(m_s.mid(m_i, 4).toUInt(nullptr, 16))));
                    m_i += 4;
                }
                break;
            }
            case '\n': ++m_line; break; // a line continuation
            default: text.append(c); // \" \' \\ and the rest stand for themselves
            }
        }
        ++m_i; // the closing quote
        return {Token::literal, text, line};
    }

    const QString m_s;
    const bool m_js;
    qsizetype m_i = 0;
    int m_line = 1;
};

// Where a literal stands in a call of a text function: which argument it is, and whether it is
// that whole argument (possibly wrapped in QStringLiteral(...) and the like).
struct TextCallArgument {
    bool isKey = false;     // the whole first argument
    bool isContext = false; // the context (format's third, qsTr's second argument)
};

TextCallArgument textCallArgument(const QList<Token> &tokens, qsizetype index)
{
    static const QSet<QString> wrappers{QStringLiteral("QStringLiteral"), QStringLiteral("QLatin1String"),
                                        QStringLiteral("QStringView"), QStringLiteral("fromUtf8")};
    auto is = [&](qsizetype i, const char *text) {
        return i >= 0 && i < tokens.size() && tokens.at(i).kind == Token::other && tokens.at(i).text == QLatin1String(text);
    };
    qsizetype first = index;
    qsizetype last = index;
    if (is(index - 1, "(") && index >= 2 && wrappers.contains(tokens.at(index - 2).text) && is(index + 1, ")")) {
        first = index - 2;
        last = index + 1;
        if (is(first - 1, ":") && is(first - 2, ":") && is(first - 3, "QString"))
            first -= 3; // QString::fromUtf8(...)
    }
    const bool whole = (is(first - 1, "(") || is(first - 1, ",")) && (is(last + 1, ",") || is(last + 1, ")"));
    // Back to the call's opening parenthesis, counting the arguments before this one.
    int depth = 0;
    int argument = 0;
    qsizetype i = first - 1;
    for (; i >= 0 && first - i < 400; --i) {
        const Token &token = tokens.at(i);
        if (token.kind != Token::other)
            continue;
        if (token.text == QLatin1String(")") || token.text == QLatin1String("]") || token.text == QLatin1String("}")) {
            ++depth;
        } else if (token.text == QLatin1String("(") || token.text == QLatin1String("[") || token.text == QLatin1String("{")) {
            if (depth == 0) {
                if (token.text != QLatin1String("("))
                    return {}; // inside a list, not a direct argument
                break;
            }
            --depth;
        } else if (token.text == QLatin1String(",") && depth == 0) {
            ++argument;
        }
    }
    const qsizetype name = i - 1;
    int contextArgument = -1;
    if (is(name, "format") && ((is(name - 1, ".") && is(name - 2, "L10n")) || (is(name - 1, ":") && is(name - 2, ":") && is(name - 3, "L10n"))))
        contextArgument = 2;
    else if ((is(name, "qsTr") || is(name, "tr") || is(name, "QT_TR_NOOP")) && !is(name - 1, "."))
        contextArgument = 1;
    if (contextArgument < 0)
        return {};
    return {whole && argument == 0, argument == contextArgument};
}

QList<FoundKey> keysIn(const QString &source, const QString &file, bool javaScript)
{
    const QStringList lines = source.split(QLatin1Char('\n'));
    const QList<Token> tokens = Lexer(source, javaScript).tokens();
    QList<FoundKey> keys;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const Token &token = tokens.at(i);
        if (token.kind != Token::literal)
            continue;
        const bool ignored = token.line - 1 < lines.size() && lines.at(token.line - 1).contains(QLatin1String("l10n-ignore"));
        const TextCallArgument call = textCallArgument(tokens, i);
        if (call.isKey || (hasHan(token.text) && !ignored && !call.isContext))
            keys.append({token.text, file, token.line});
    }
    return keys;
}

QList<FoundKey> keysInSources()
{
    const QString root = QStringLiteral(VELOR_SOURCE_DIR);
    QList<FoundKey> keys;
    QDirIterator it(root + QStringLiteral("/velor"), {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qml"), QStringLiteral("*.js")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const bool javaScript = path.endsWith(QLatin1String(".qml")) || path.endsWith(QLatin1String(".js"));
        keys += keysIn(QString::fromUtf8(file.readAll()), QDir(root).relativeFilePath(path), javaScript);
    }
    return keys;
}

// The placeholder indices a text uses ({N} and {N|one|other}; doubled braces are no placeholders).
QList<int> placeholders(QString text)
{
    text.replace(QLatin1String("{{"), QString()).replace(QLatin1String("}}"), QString());
    static const QRegularExpression placeholder(QStringLiteral("\\{(\\d+)(?:\\|[^{}|]*\\|[^{}|]*)?\\}"));
    QSet<int> indices;
    for (auto it = placeholder.globalMatch(text); it.hasNext();)
        indices.insert(it.next().captured(1).toInt());
    QList<int> sorted(indices.begin(), indices.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

} // namespace

class StringTablesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scannerFindsKeys_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("javaScript");
        QTest::addColumn<QStringList>("expected");
        const auto s = [](const char *utf8) { return QString::fromUtf8(utf8); };
        QTest::newRow("format call") << s("x = L10n::format(QStringLiteral(\"Hello\"), {n});") << false << QStringList{s("Hello")};
        QTest::newRow("call over lines") << s("L10n::format(\n    u\"选项 {0}\"_s,\n    {n}, QStringLiteral(\"ctx\"))") << false
                                         << QStringList{s("选项 {0}")};
        QTest::newRow("bare literal with context") << s("L10n::format(\"关闭\", {}, \"开关\")") << false << QStringList{s("关闭")};
        QTest::newRow("Chinese literal anywhere") << s("QString sourceText() const { return QStringLiteral(\"已取消\"); }") << false
                                                  << QStringList{s("已取消")};
        QTest::newRow("joined literals") << s("QStringLiteral(\"请先\" \"登录\")") << false << QStringList{s("请先登录")};
        QTest::newRow("escaped quote") << s("L10n::format(QStringLiteral(\"a \\\"b\\\" 中\"))") << false << QStringList{s("a \"b\" 中")};
        QTest::newRow("raw string") << s("auto t = R\"x(中\"文)x\"; auto u = \"後\";") << false << QStringList{s("中\"文"), s("後")};
        // (The comment markers are split so that the build's own source scanners see no comment here.)
        QTest::newRow("comments are not keys") << s("// \"中文\"\n/" "* \"中文\" *" "/ int a = 1'000; char c = '\"';") << false
                                               << QStringList();
        QTest::newRow("ignored line") << s("return QStringLiteral(\"简体中文\"); // l10n-ignore") << false << QStringList();
        QTest::newRow("other literals") << s("qCInfo(lcApp) << \"MAC-START\"; L10n::format(key);") << false << QStringList();
        QTest::newRow("not the whole argument") << s("L10n::format(QStringLiteral(\"a\") + b)") << false << QStringList();
        QTest::newRow("contexts are not keys") << s("L10n::format(QStringLiteral(\"关闭\"), {f(\"x\", 1)}, QStringLiteral(\"开关\"))")
                                               << false << QStringList{s("关闭")};
        QTest::newRow("fromUtf8 and tr") << s("tr(QString::fromUtf8(\"保存\")); QObject::tr(\"Save\", \"菜单\");") << false
                                         << QStringList{s("保存"), s("Save")};
        QTest::newRow("qml") << s("Text { text: L10n.format(\"Close\") }\nText { text: qsTr('取消', \"ctx\") } // \"注释\"") << true
                             << QStringList{s("Close"), s("取消")};
        QTest::newRow("qml arguments") << s("text: L10n.format(\"{0}，{1}\", [a, b])") << true << QStringList{s("{0}，{1}")};
    }

    void scannerFindsKeys()
    {
        QFETCH(QString, source);
        QFETCH(bool, javaScript);
        QFETCH(QStringList, expected);
        QStringList found;
        for (const FoundKey &key : keysIn(source, QStringLiteral("snippet"), javaScript))
            found.append(key.key);
        QCOMPARE(found, expected);
    }

    // Every language offered besides the keys' own has an entry for every key the sources use
    // and every key of every other language's tables (keys passed on through variables, and
    // variants for a context, are only there).
    void everyKeyHasAnEntryInEveryLanguage_data()
    {
        QTest::addColumn<AppLanguage>("language");
        for (const AppLanguage language : AppLanguages::all) {
            if (language != AppLanguage::simplifiedChinese)
                QTest::newRow(qPrintable(AppLanguages::code(language))) << language;
        }
    }

    void everyKeyHasAnEntryInEveryLanguage()
    {
        QFETCH(AppLanguage, language);
        L10nState state(L10nState::mainStringsFolder());
        const auto table = state.table(language);
        QVERIFY(table);
        QStringList missing;
        QSet<QString> seen;
        for (const FoundKey &key : keysInSources()) {
            if (!table->contains(key.key) && !seen.contains(key.key))
                missing.append(QStringLiteral("%1:%2 \"%3\"").arg(key.file).arg(key.line).arg(key.key));
            seen.insert(key.key);
        }
        // The scan itself works: it sees keys every build has.
        QVERIFY(seen.contains(QString::fromUtf8("已取消")));
        QVERIFY(seen.contains(QString::fromUtf8("麦克风启动失败，请重试")));
        for (const AppLanguage other : AppLanguages::all) {
            if (other == language || other == AppLanguage::simplifiedChinese)
                continue;
            const auto otherTable = state.table(other);
            QVERIFY2(otherTable, qPrintable(AppLanguages::code(other) + QStringLiteral(" has no string tables")));
            for (auto it = otherTable->begin(); it != otherTable->end(); ++it) {
                if (!table->contains(it.key()) && !seen.contains(it.key())) {
                    missing.append(QStringLiteral("%1 table \"%2\"").arg(AppLanguages::code(other), it.key()));
                    seen.insert(it.key());
                }
            }
        }
        missing.sort();
        const QString code = AppLanguages::code(language);
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("%1 texts without an entry in velor/resources/strings/%2/<area>.strings:\n  ")
                                                   .arg(missing.size())
                                                   .arg(code)
                                               + missing.join(QStringLiteral("\n  "))));
    }

    // Chinese and Japanese shown texts use full-width punctuation: never an ASCII mark of those the
    // language writes full-width right after one of its characters, nor (in Chinese) ASCII
    // brackets around Chinese words. Chinese writes every one of , : ; ? ! full-width; Japanese
    // its comma (、), colon, question and exclamation marks after kana or kanji, while a mark after
    // a Latin word or a placeholder stays ASCII. Simplified Chinese shows each key as written, or
    // the form its own table gives (that table holds keys only); the others show their tables'
    // texts.
    void cjkTextsUseFullWidthPunctuation_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QString>("marks"); // a character class: a character of the language, then an ASCII mark
        QTest::addColumn<bool>("brackets");
        const QString chinese = QStringLiteral("[\\x{3400}-\\x{9FFF}\\x{3000}-\\x{303F}\\x{FF00}-\\x{FFEF}][,:;?!]");
        QTest::newRow("zh-Hans") << AppLanguage::simplifiedChinese << chinese << true;
        QTest::newRow("zh-Hant") << AppLanguage::traditionalChinese << chinese << true;
        QTest::newRow("ja")
            << AppLanguage::japanese
            << QStringLiteral("[\\x{3040}-\\x{30FF}\\x{3400}-\\x{9FFF}\\x{3000}-\\x{303F}\\x{FF00}-\\x{FFEF}][,:?!]")
            << false;
    }
    void cjkTextsUseFullWidthPunctuation()
    {
        QFETCH(AppLanguage, language);
        QFETCH(QString, marks);
        QFETCH(bool, brackets);
        L10nState state(L10nState::mainStringsFolder());
        const auto table = state.table(language);
        QVERIFY(table);
        const auto english = state.table(AppLanguage::english);
        QVERIFY(english);
        const QRegularExpression mark(marks);
        QVERIFY(mark.isValid());
        static const QRegularExpression chineseInBrackets(QStringLiteral("\\([^()]*[\\x{4E00}-\\x{9FFF}][^()]*\\)"));
        const auto wrong = [&](const QString &shown) {
            return mark.match(shown).hasMatch() || (brackets && chineseInBrackets.match(shown).hasMatch());
        };
        QStringList problems;
        QSet<QString> keys;
        for (const FoundKey &key : keysInSources())
            keys.insert(key.key);
        for (auto it = english->begin(); it != english->end(); ++it)
            keys.insert(it.key().section(QStringLiteral("@@"), 0, 0));
        for (const QString &key : std::as_const(keys)) {
            const QString shown = table->value(key, key);
            if (wrong(shown))
                problems.append(QStringLiteral("\"%1\" shows as \"%2\"").arg(key, shown));
        }
        // Every table entry is shown somewhere: the keys found above, and variants for a context.
        for (auto it = table->begin(); it != table->end(); ++it) {
            if (wrong(it.value()))
                problems.append(QStringLiteral("\"%1\" shows as \"%2\"").arg(it.key(), it.value()));
            if (language == AppLanguage::simplifiedChinese && !keys.contains(it.key().section(QStringLiteral("@@"), 0, 0)))
                problems.append(QStringLiteral("zh-Hans table: \"%1\" is no key").arg(it.key()));
        }
        // The check itself sees what it looks for, and lets pass what the language writes so.
        if (language == AppLanguage::japanese) {
            QVERIFY(mark.match(QString::fromUtf8("スキルを削除しますか?")).hasMatch());
            QVERIFY(mark.match(QString::fromUtf8("書き出しに失敗しました: {0}")).hasMatch());
            QVERIFY(mark.match(QString::fromUtf8("例:週報テンプレート")).hasMatch());
            QVERIFY(!mark.match(QString::fromUtf8("書き出しに失敗しました：{0}")).hasMatch());
            QVERIFY(!mark.match(QString::fromUtf8("PDF: {0} を開けません")).hasMatch());
            QVERIFY(!mark.match(QString::fromUtf8("{0}: 読み込み中...")).hasMatch());
        } else {
            QVERIFY(mark.match(QString::fromUtf8("导出失败:{0}")).hasMatch());
            QVERIFY(mark.match(QString::fromUtf8("刪除技能?")).hasMatch());
            QVERIFY(chineseInBrackets.match(QString::fromUtf8("名称 (如开票信息)")).hasMatch());
            QVERIFY(!mark.match(QString::fromUtf8("导出失败：{0}")).hasMatch());
        }
        problems.removeDuplicates();
        problems.sort();
        QVERIFY2(problems.isEmpty(),
            qPrintable(
                QStringLiteral("Texts with ASCII punctuation in %1 (mend them, or give a zh-Hans key its form, in "
                               "velor/resources/strings/%1/<area>.strings):\n  ")
                    .arg(AppLanguages::code(language))
                + problems.join(QStringLiteral("\n  "))));
    }

    void shippedTablesAreWellFormed()
    {
        const QDir folder(L10nState::mainStringsFolder());
        const QStringList entries = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QVERIFY(entries.contains(QStringLiteral("en")));
        QStringList problems;
        for (const QString &code : entries) {
            if (!QFileInfo(folder.filePath(code)).isDir() || !AppLanguages::fromCode(code)) {
                problems.append(code + QStringLiteral(": not a folder named after a language code"));
                continue;
            }
            const QDir tables(folder.filePath(code));
            // Which file holds each key: an area file never repeats another's key.
            QHash<QString, QString> owners;
            for (const QString &name : tables.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
                const QString file = code + QLatin1Char('/') + name;
                if (!name.endsWith(QLatin1String(".strings"))) {
                    problems.append(file + QStringLiteral(": not \"<area>.strings\""));
                    continue;
                }
                QFile input(tables.filePath(name));
                QVERIFY(input.open(QIODevice::ReadOnly));
                QString error;
                const auto table = L10nState::parseStrings(input.readAll(), &error);
                if (!table) {
                    problems.append(file + QStringLiteral(": ") + error);
                    continue;
                }
                for (auto it = table->begin(); it != table->end(); ++it) {
                    const QString key = it.key().section(QStringLiteral("@@"), 0, 0);
                    if (it.value().isEmpty())
                        problems.append(file + QStringLiteral(": \"%1\" is empty").arg(it.key()));
                    else if (placeholders(key) != placeholders(it.value()))
                        problems.append(file + QStringLiteral(": \"%1\" changes the placeholders").arg(it.key()));
                    const QString owner = owners.value(it.key());
                    if (!owner.isEmpty())
                        problems.append(file + QStringLiteral(": \"%1\" is already in %2").arg(it.key(), owner));
                    else
                        owners.insert(it.key(), name);
                }
            }
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
};

VELOR_TEST(StringTablesTest)
#include "StringTablesTest.moc"
