/*
 * Pins down how texts are translated, from parsing a strings table to the text a caller receives.
 * Preferences and system languages decide the current language, that language picks a table, and
 * the looked-up template then gets its arguments substituted. Most tests build an L10nScope, which
 * supplies table files, system languages and preferences, and then call L10n, L10nState or
 * VelorLanguageModel against that shared state. A preference written directly takes effect once
 * the model is told to refresh or is given a choice, so the order of those steps matters
 * throughout.
 */
#include "app/L10n.h"
#include "app/L10nState.h"
#include "app/VelorLanguageModel.h"
#include "core/VelorError.h"

#include "support/L10nScope.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <thread>

using TestHelpers::L10nScope;

// Lets a test data column and QFETCH carry an optional language, as languageForTag needs.
Q_DECLARE_METATYPE(std::optional<AppLanguage>)

namespace {

// "未翻译 {0}" and "还剩 {0} 秒" have no entry here on purpose of the fallback rows: adding them would
// change what those rows test.
const QString kEnglish = QStringLiteral(R"(
"关闭" = "Close";
"关闭@@开关" = "Off";
"选项 {0}" = "Option {0}";
"共 {0} 个文件" = "{0} {0|file|files}";
"已取消" = "Cancelled";
)");

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

// Qt Test runs each private slot as a test. A slot with a namesake ending in _data runs once per
// row of that table, so the scope in its body is built afresh for each row.
class L10nTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formatInEnglish_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bare key") << text("关闭") << QStringList() << QString() << text("Close");
        // With a context, "关闭@@开关" is tried before "关闭", which gives "Off" instead of "Close".
        QTest::newRow("context first") << text("关闭") << QStringList() << text("开关") << text("Off");
        // No "关闭@@窗口" exists, so the lookup falls back to the bare key and not straight to the
        // source text.
        QTest::newRow("unknown context, bare key") << text("关闭") << QStringList() << text("窗口") << text("Close");
        QTest::newRow("no entry shows the key") << text("未翻译 {0}") << QStringList() << QString() << text("未翻译 {0}");
        // An empty argument list skips substitution altogether, so a template can be fetched with
        // its placeholders intact.
        QTest::newRow("braces untouched without arguments") << text("选项 {0}") << QStringList() << QString() << text("Option {0}");
        QTest::newRow("argument") << text("选项 {0}") << QStringList{text("B")} << QString() << text("Option B");
        QTest::newRow("plural one") << text("共 {0} 个文件") << QStringList{text("1")} << QString() << text("1 file");
        QTest::newRow("plural other") << text("共 {0} 个文件") << QStringList{text("2")} << QString() << text("2 files");
        // Substitution also runs on a key that has no translation: "还剩 {0} 秒" with "3" becomes "还剩
        // 3 秒".
        QTest::newRow("untranslated key substituted") << text("还剩 {0} 秒") << QStringList{text("3")} << QString() << text("还剩 3 秒");
    }

    void formatInEnglish()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, arguments);
        QFETCH(QString, context);
        QFETCH(QString, expected);
        // The table is named "en" and the system asks for "en-US", so the region has to be ignored
        // for English to be picked.
        L10nScope scope({{QStringLiteral("en"), kEnglish}}, {QStringLiteral("en-US")});
        QList<L10n::Argument> converted(arguments.begin(), arguments.end());
        QCOMPARE(L10n::format(key, converted, context), expected);
    }

    void simplifiedChineseShowsTheKeyOrItsOwnForm()
    {
        // A key shows as written, unless the simplified-Chinese table gives it another form (a key
        // that keeps ASCII punctuation); a context variant there is looked up like elsewhere.
        L10nScope scope({{QStringLiteral("en"), kEnglish},
                         {QStringLiteral("zh-Hans"), text(R"("导出失败:{0}" = "导出失败：{0}"; "开@@开关" = "打开";)")}},
                        {QStringLiteral("zh-CN")});
        QCOMPARE(L10n::currentLanguage(), AppLanguage::simplifiedChinese);
        QCOMPARE(L10n::format(text("关闭")), text("关闭"));
        // The English table has "关闭@@开关", but it must not be consulted while Chinese is current.
        // With no Chinese entry either, the key shows without its context.
        QCOMPARE(L10n::format(text("关闭"), {}, text("开关")), text("关闭"));
        QCOMPARE(L10n::format(text("选项 {0}"), {7}), text("选项 7"));
        // The table replaces the ASCII colon with a full-width one, and the argument is then put
        // into the replaced form.
        QCOMPARE(L10n::format(text("导出失败:{0}"), {text("磁盘已满")}), text("导出失败：磁盘已满"));
        QCOMPARE(L10n::format(text("开"), {}, text("开关")), text("打开"));
        // The table holds the context variant alone, so the bare key finds nothing and shows as
        // written.
        QCOMPARE(L10n::format(text("开")), text("开"));
        // Qt's own lookup (qsTr in the views) sees the same forms.
        QCOMPARE(QCoreApplication::translate("View", "导出失败:{0}"), text("导出失败：{0}"));
        // A key missing from the table comes out of Qt's lookup unchanged, just as it does from
        // L10n::format.
        QCOMPARE(QCoreApplication::translate("View", "关闭"), text("关闭"));
    }

    void argumentKinds()
    {
        L10nScope scope({{QStringLiteral("en"), kEnglish}}, {QStringLiteral("en")});
        // Integers are inserted without group separators, unlike the output of formatNumber.
        QCOMPARE(L10n::format(text("选项 {0}"), {12345}), text("Option 12345"));
        // This value does not fit in 32 bits, so it would come out wrong if arguments were
        // narrowed to int.
        QCOMPARE(L10n::format(text("选项 {0}"), {qint64(-9000000000)}), text("Option -9000000000"));
        QCOMPARE(L10n::format(text("选项 {0}"), {2.5}), text("Option 2.5"));
        // 0.1 has no exact binary form. The short decimal text is expected, not the long expansion
        // of the stored value.
        QCOMPARE(L10n::format(text("选项 {0}"), {0.1}), text("Option 0.1"));
        QCOMPARE(L10n::format(text("选项 {0}"), {"a@b.c"}), text("Option a@b.c"));
        // The integer 1 must become exactly "1", since the plural form is chosen by comparing that
        // text.
        QCOMPARE(L10n::format(text("共 {0} 个文件"), {1}), text("1 file"));
    }

    void substitute_data()
    {
        QTest::addColumn<QString>("templateText");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("in order") << text("{0}，{1}") << QStringList{text("甲"), text("乙")} << text("甲，乙");
        // Placeholders refer to arguments by index, so a translation may reorder or repeat them:
        // "{1}{0}{1}" with a and b gives "bab".
        QTest::newRow("repeated and reordered") << text("{1}{0}{1}") << QStringList{text("a"), text("b")} << text("bab");
        QTest::newRow("plural one") << text("{0|一|多}") << QStringList{text("1")} << text("一");
        QTest::newRow("plural other") << text("{0|一|多}") << QStringList{text("2")} << text("多");
        // The singular needs the exact text "1". The numerically equal "1.0" gets the second form.
        QTest::newRow("plural only for exactly 1") << text("{0|一|多}") << QStringList{text("1.0")} << text("多");
        // A form may be empty, and a plural placeholder prints its form without the number: "3"
        // selects "s", giving "files".
        QTest::newRow("empty forms") << text("file{0||s}") << QStringList{text("3")} << text("files");
        // "{{" stands for one literal brace, so "{{0}}" yields "{0}" even though argument 0
        // exists.
        QTest::newRow("doubled braces") << text("{{0}}") << QStringList{text("x")} << text("{0}");
        QTest::newRow("closing braces") << text("a}}b") << QStringList{text("x")} << text("a}b");
        // A placeholder without a matching argument stays visible as written, rather than turning
        // into an empty text.
        QTest::newRow("index out of range") << text("{0} {1}") << QStringList{text("a")} << text("a {1}");
        QTest::newRow("plural out of range") << text("{3|a|b}") << QStringList{text("1")} << text("{3|a|b}");
        // Inserted text is not scanned again. Argument 0 is "{1}" and stays so, while the
        // template's own {1} becomes "b".
        QTest::newRow("argument not expanded again") << text("{0} {1}") << QStringList{text("{1}"), text("b")} << text("{1} b");
        // Brace doubling is undone in the template alone; an argument keeps its braces as they
        // are.
        QTest::newRow("argument braces kept") << text("{0}") << QStringList{text("{{x}}")} << text("{{x}}");
        QTest::newRow("not a number") << text("{x} {0}") << QStringList{text("a")} << text("{x} a");
        QTest::newRow("empty placeholder") << text("{}") << QStringList{text("a")} << text("{}");
        QTest::newRow("unterminated") << text("{0") << QStringList{text("a")} << text("{0");
        // A plural placeholder needs both forms. With just one it is treated as ordinary text.
        QTest::newRow("plural missing form") << text("{0|a}") << QStringList{text("1")} << text("{0|a}");
        QTest::newRow("spaces are not placeholders") << text("{ 0 }") << QStringList{text("a")} << text("{ 0 }");
        // A single closing brace outside a placeholder is literal, and the scan continues to the
        // {0} after it.
        QTest::newRow("lone closing brace") << text("a}b{0}") << QStringList{text("x")} << text("a}bx");
        // The index is too large for a 32-bit int. It has to count as out of range, not wrap round
        // to a valid argument.
        QTest::newRow("huge index") << text("{99999999999}") << QStringList{text("x")} << text("{99999999999}");
        // These emoji take two UTF-16 units per code point, so copying must not split or drop half
        // of a pair.
        QTest::newRow("surrogates") << text("👍🏽{0}") << QStringList{text("😀")} << text("👍🏽😀");
    }

    void substitute()
    {
        QFETCH(QString, templateText);
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QCOMPARE(L10n::substitute(templateText, arguments), expected);
    }

    void languageResolution_data()
    {
        QTest::addColumn<QStringList>("tables");
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<AppLanguage>("expected");
        QTest::addColumn<QString>("expectedCode"); // empty: none

        const QString en = QStringLiteral("en");
        // With no table at all there is nothing to choose from: the language is simplified Chinese
        // and the code is none. Compare "French falls back", where a table exists and the same
        // language reports "zh-Hans".
        QTest::newRow("only simplified Chinese") << QStringList() << QStringList{QStringLiteral("en-GB")} << QString()
                                                 << AppLanguage::simplifiedChinese << QString();
        QTest::newRow("en-GB picks English") << QStringList{en} << QStringList{QStringLiteral("en-GB")} << QString()
                                             << AppLanguage::english << en;
        QTest::newRow("zh-TW picks traditional") << QStringList{en, QStringLiteral("zh-Hant")} << QStringList{QStringLiteral("zh-TW")}
                                                 << QString() << AppLanguage::traditionalChinese << QStringLiteral("zh-Hant");
        // Traditional Chinese without its table does not turn into simplified Chinese. The next
        // system language is tried, which is English here.
        QTest::newRow("zh-TW without its table") << QStringList{en} << QStringList{QStringLiteral("zh-TW"), QStringLiteral("en")}
                                                 << QString() << AppLanguage::english << en;
        QTest::newRow("French falls back") << QStringList{en} << QStringList{QStringLiteral("fr")} << QString()
                                           << AppLanguage::simplifiedChinese << QStringLiteral("zh-Hans");
        // The system list is walked in order of preference: fr-FR is not supported, ko-KR matches
        // the Korean table, and "en" is not reached.
        QTest::newRow("first available preferred") << QStringList{en, QStringLiteral("ko")}
                                                   << QStringList{QStringLiteral("fr-FR"), QStringLiteral("ko-KR"), QStringLiteral("en")}
                                                   << QString() << AppLanguage::korean << QStringLiteral("ko");
        QTest::newRow("stored choice wins") << QStringList{en, QStringLiteral("ja")} << QStringList{QStringLiteral("en-GB")}
                                            << QStringLiteral("ja") << AppLanguage::japanese << QStringLiteral("ja");
        // A stored choice counts only while its table exists. Japanese has none here, so the
        // system's en-GB decides.
        QTest::newRow("stored choice without table") << QStringList{en} << QStringList{QStringLiteral("en-GB")}
                                                     << QStringLiteral("ja") << AppLanguage::english << en;
        // Simplified Chinese can be chosen without a table, since its keys are already the texts.
        QTest::newRow("stored simplified Chinese") << QStringList{en} << QStringList{QStringLiteral("en-GB")}
                                                   << QStringLiteral("zh-Hans") << AppLanguage::simplifiedChinese << QStringLiteral("zh-Hans");
        // "english" is not a language code, so the stored value is treated as if nothing had been
        // chosen.
        QTest::newRow("stored garbage ignored") << QStringList{en} << QStringList{QStringLiteral("en-GB")}
                                                << QStringLiteral("english") << AppLanguage::english << en;
    }

    void languageResolution()
    {
        QFETCH(QStringList, tables);
        QFETCH(QStringList, system);
        QFETCH(QString, stored);
        QFETCH(AppLanguage, expected);
        QFETCH(QString, expectedCode);
        QMap<QString, QString> files;
        for (const QString &code : tables)
            files.insert(code, QStringLiteral("\"关闭\" = \"x\";"));
        L10nScope scope(files, system);
        // The scope has already set up the language, so a preference written afterwards is not
        // seen until refresh() makes the model resolve it again.
        if (!stored.isEmpty()) {
            scope.preferences().setValue(VelorLanguageModel::kChoiceKey, stored);
            VelorLanguageModel::shared().refresh();
        }
        QCOMPARE(L10n::currentLanguage(), expected);
        // The empty string in the data row stands for nullopt; it is not a code that L10n would
        // return.
        QCOMPARE(L10n::currentLanguageCode(), expectedCode.isEmpty() ? std::nullopt : std::optional<QString>(expectedCode));
        // The model and L10n must give the same answer, or views and C++ texts would show
        // different languages.
        QCOMPARE(VelorLanguageModel::shared().language(), expected);
    }

    void languageForTag_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<std::optional<AppLanguage>>("expected");
        const auto hant = std::optional<AppLanguage>(AppLanguage::traditionalChinese);
        const auto hans = std::optional<AppLanguage>(AppLanguage::simplifiedChinese);
        QTest::newRow("zh-Hant-TW") << QStringLiteral("zh-Hant-TW") << hant;
        // POSIX locale names work too: the underscore separates like a hyphen, and the encoding
        // after the dot is ignored.
        QTest::newRow("zh_TW.UTF-8") << QStringLiteral("zh_TW.UTF-8") << hant;
        // Without a script subtag the region decides: TW, HK and MO mean traditional, CN and SG
        // simplified.
        QTest::newRow("zh-HK") << QStringLiteral("zh-HK") << hant;
        QTest::newRow("zh-MO") << QStringLiteral("zh-MO") << hant;
        QTest::newRow("zh-Hans-CN") << QStringLiteral("zh-Hans-CN") << hans;
        QTest::newRow("zh_CN") << QStringLiteral("zh_CN") << hans;
        QTest::newRow("zh-SG") << QStringLiteral("zh-SG") << hans;
        // Chinese with neither script nor region counts as simplified.
        QTest::newRow("zh") << QStringLiteral("zh") << hans;
        QTest::newRow("en-GB") << QStringLiteral("en-GB") << std::optional<AppLanguage>(AppLanguage::english);
        // A modifier after "@" is ignored as well.
        QTest::newRow("ja_JP@x") << QStringLiteral("ja_JP@x") << std::optional<AppLanguage>(AppLanguage::japanese);
        QTest::newRow("vi-VN") << QStringLiteral("vi-VN") << std::optional<AppLanguage>(AppLanguage::vietnamese);
        // Tags match regardless of case, unlike the codes read by AppLanguages::fromCode.
        QTest::newRow("KO") << QStringLiteral("KO") << std::optional<AppLanguage>(AppLanguage::korean);
        QTest::newRow("fr-FR") << QStringLiteral("fr-FR") << std::optional<AppLanguage>();
        // The "C" locale names no language, so it gives nullopt and not English.
        QTest::newRow("C") << QStringLiteral("C") << std::optional<AppLanguage>();
        QTest::newRow("empty") << QString() << std::optional<AppLanguage>();
    }

    void languageForTag()
    {
        QFETCH(QString, tag);
        QFETCH(std::optional<AppLanguage>, expected);
        QCOMPARE(L10nState::languageForTag(tag), expected);
    }

    void appLanguageCodes()
    {
        QStringList codes;
        for (AppLanguage language : AppLanguages::all) {
            codes.append(AppLanguages::code(language));
            // code() and fromCode() must be inverses for every language, because the choice is
            // stored as a code and read back from it.
            QCOMPARE(AppLanguages::fromCode(AppLanguages::code(language)), std::optional<AppLanguage>(language));
        }
        // The order is part of the check: availableLanguages lists its results in this same order.
        QCOMPARE(codes, (QStringList{QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant"), QStringLiteral("en"),
                                     QStringLiteral("ja"), QStringLiteral("ko"), QStringLiteral("vi")}));
        // Codes have to match exactly, including case. Looser spellings belong to languageForTag.
        QCOMPARE(AppLanguages::fromCode(QStringLiteral("EN")), std::nullopt);
        QCOMPARE(AppLanguages::fromCode(QStringLiteral("zh-hans")), std::nullopt);
        QCOMPARE(AppLanguages::fromCode(QString()), std::nullopt);
        QCOMPARE(AppLanguages::nativeName(AppLanguage::traditionalChinese), text("繁體中文"));
        QCOMPARE(AppLanguages::nativeName(AppLanguage::vietnamese), text("Tiếng Việt"));
    }

    void availableLanguages()
    {
        // The French table has no AppLanguage to match and must be left out. Empty tables still
        // count, because a language is offered for having a file, not for its entries.
        L10nScope scope({{QStringLiteral("vi"), QString()}, {QStringLiteral("en"), QString()}, {QStringLiteral("fr"), QString()}},
                        {});
        // The tables were given as vi, en, fr, but the result has a fixed order with simplified
        // Chinese first, though it has no file here.
        QCOMPARE(L10n::availableLanguages(scope.folder()),
                 (QList<AppLanguage>{AppLanguage::simplifiedChinese, AppLanguage::english, AppLanguage::vietnamese}));
        // An empty path and a folder that does not exist both leave simplified Chinese, so the
        // list is never empty in these cases.
        QCOMPARE(L10n::availableLanguages(QString()), QList<AppLanguage>{AppLanguage::simplifiedChinese});
        QCOMPARE(L10n::availableLanguages(scope.folder() + QStringLiteral("/nowhere")),
                 QList<AppLanguage>{AppLanguage::simplifiedChinese});
        // Velor ships all six.
        QCOMPARE(L10n::availableLanguages().size(), qsizetype(AppLanguages::all.size()));
    }

    void storedChoice()
    {
        L10nScope scope(QMap<QString, QString>(), {});
        QCOMPARE(L10n::storedChoice(), std::nullopt);
        scope.preferences().setValue(VelorLanguageModel::kChoiceKey, QStringLiteral("ko"));
        // There is no Korean table in this scope: storedChoice reports what is stored and leaves
        // the check for a table to the language resolution.
        QCOMPARE(L10n::storedChoice(), std::optional<AppLanguage>(AppLanguage::korean));
        // An unknown code reads as no choice, and so does the value of another type below.
        scope.preferences().setValue(VelorLanguageModel::kChoiceKey, QStringLiteral("system"));
        QCOMPARE(L10n::storedChoice(), std::nullopt);
        scope.preferences().setValue(VelorLanguageModel::kChoiceKey, true);
        QCOMPARE(L10n::storedChoice(), std::nullopt);
    }

    void tablesAreCachedAndMissingOnesRemembered()
    {
        L10nScope scope({{QStringLiteral("en"), kEnglish}, {QStringLiteral("ja"), QStringLiteral("\"关闭\" = \"閉じる\"")}}, {});
        // The first request loads the file; the checks after it depend on that having happened.
        const auto english = scope.state().table(AppLanguage::english);
        QVERIFY(english);
        QCOMPARE(english->value(text("关闭@@开关")), text("Off"));
        QVERIFY(QFile::remove(scope.folder() + QStringLiteral("/en/fixture.strings")));
        // The file is gone by now, so an equal table can only come from memory.
        QCOMPARE(scope.state().table(AppLanguage::english), english);

        // A malformed table (missing ";") counts as missing, and stays missing.
        QCOMPARE(scope.state().table(AppLanguage::japanese), std::nullopt);
        QFile fixed(scope.folder() + QStringLiteral("/ja/fixture.strings"));
        // The rewritten entry ends with its semicolon and would parse. Getting nullopt again shows
        // that a failed load is remembered and not retried.
        QVERIFY(fixed.open(QIODevice::WriteOnly));
        fixed.write("\"\xe5\x85\xb3\xe9\x97\xad\" = \"x\";");
        fixed.close();
        QCOMPARE(scope.state().table(AppLanguage::japanese), std::nullopt);
        // A language that never had a file gives the same nullopt as one whose file is malformed.
        QCOMPARE(scope.state().table(AppLanguage::korean), std::nullopt);
    }

    void parseStrings_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << QByteArray("\"a\" = \"b\";") << true << text("a") << text("b");
        // Quotes inside comments do not open a string, line breaks may stand between the parts of
        // an entry, and a line comment may end the file without a newline.
        QTest::newRow("comments and spacing") << QByteArray("/* x \"y\" */\n// z = \"q\";\n  \"a\"=\n\"b\" ;  // end") << true
                                              << text("a") << text("b");
        QTest::newRow("escapes") << QByteArray("\"k\\\"\\\\\" = \"1\\n2\\t\\\"3\\\" \\u00e9\\U4E2D\";") << true << text("k\"\\")
                                 << text("1\n2\t\"3\" é中");
        // A leading byte order mark is skipped; otherwise it would stand before the first quote
        // and make the entry invalid.
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf\"a\" = \"b\";") << true << text("a") << text("b");
        QTest::newRow("utf-8") << QByteArray("\"\xe5\x85\xb3\xe9\x97\xad@@\xe5\xbc\x80\" = \"Off\";") << true
                               << text("关闭@@开") << text("Off");
        // A repeated key is not an error. The table keeps one entry, with the value "2".
        QTest::newRow("later entry wins") << QByteArray("\"a\" = \"1\"; \"a\" = \"2\";") << true << text("a") << text("2");
        // Empty input is a valid table without entries, which callers can tell from the nullopt of
        // a failed parse.
        QTest::newRow("empty file") << QByteArray() << true << QString() << QString();
        QTest::newRow("missing semicolon") << QByteArray("\"a\" = \"b\"") << false << QString() << QString();
        QTest::newRow("missing equals") << QByteArray("\"a\" \"b\";") << false << QString() << QString();
        QTest::newRow("unquoted") << QByteArray("a = \"b\";") << false << QString() << QString();
        QTest::newRow("unterminated string") << QByteArray("\"a\" = \"b;") << false << QString() << QString();
        // The comment swallows the whole entry. That must be reported as an error, not taken for
        // an empty file.
        QTest::newRow("unterminated comment") << QByteArray("/* \"a\" = \"b\";") << false << QString() << QString();
        QTest::newRow("unknown escape") << QByteArray("\"a\" = \"\\q\";") << false << QString() << QString();
        QTest::newRow("short unicode escape") << QByteArray("\"a\" = \"\\u12\";") << false << QString() << QString();
    }

    void parseStrings()
    {
        QFETCH(QByteArray, source);
        QFETCH(bool, valid);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QString error;
        const auto table = L10nState::parseStrings(source, &error);
        QCOMPARE(table.has_value(), valid);
        // A failed parse has no table to look into, so the test checks the error text and returns
        // before the table is dereferenced.
        if (!valid) {
            QVERIFY(error.startsWith(QStringLiteral("line ")));
            return;
        }
        if (!key.isEmpty()) {
            // The size also catches stray entries, and for the repeated key it shows that two
            // entries became one.
            QCOMPARE(table->size(), 1);
            QCOMPARE(table->value(key), value);
        } else {
            QVERIFY(table->isEmpty());
        }
    }

    void setChoiceStoresAppliesAndPostsOnce()
    {
        L10nScope scope({{QStringLiteral("en"), kEnglish}, {QStringLiteral("ja"), QStringLiteral("\"关闭\" = \"閉じる\";")}},
                        {QStringLiteral("en-GB")});
        VelorLanguageModel &model = VelorLanguageModel::shared();
        QCOMPARE(model.language(), AppLanguage::english);
        QCOMPARE(model.choice(), std::nullopt);
        // The spies and the recorder are created before the first setChoice, so their counts run
        // on through all three steps below.
        QSignalSpy languageSpy(&model, &VelorLanguageModel::languageChanged);
        QSignalSpy choiceSpy(&model, &VelorLanguageModel::choiceChanged);
        TestHelpers::NotificationRecorder posted(VelorLanguageModel::kSettingsChangedNotification);

        model.setChoice(AppLanguage::japanese);
        QCOMPARE(scope.preferences().stringValue(VelorLanguageModel::kChoiceKey), std::optional<QString>(QStringLiteral("ja")));
        // One call has to update the preference, the model, L10n and Qt's default locale together,
        // because each of them is read separately by other code.
        QCOMPARE(model.language(), AppLanguage::japanese);
        QCOMPARE(model.choice(), std::optional<AppLanguage>(AppLanguage::japanese));
        QCOMPARE(L10n::currentLanguage(), AppLanguage::japanese);
        QCOMPARE(L10n::currentLanguageCode(), std::optional<QString>(QStringLiteral("ja")));
        QCOMPARE(L10n::format(text("关闭")), text("閉じる"));
        // A default-constructed QLocale follows the process-wide default, so this shows that the
        // default was switched as well.
        QCOMPARE(QLocale().language(), QLocale::Japanese);
        QCOMPARE(languageSpy.count(), 1);
        QCOMPARE(choiceSpy.count(), 1);
        QCOMPARE(posted.count(), 1);

        // Following the system again: the key goes, the system's English comes back.
        model.setChoice(std::nullopt);
        // Following the system is stored as a missing key, not as a special value.
        QVERIFY(!scope.preferences().contains(VelorLanguageModel::kChoiceKey));
        QCOMPARE(model.language(), AppLanguage::english);
        QCOMPARE(model.choice(), std::nullopt);
        QCOMPARE(L10n::format(text("关闭")), text("Close"));
        QCOMPARE(QLocale().language(), QLocale::English);
        QCOMPARE(languageSpy.count(), 2);
        QCOMPARE(choiceSpy.count(), 2);
        QCOMPARE(posted.count(), 2);

        // Choosing English explicitly changes the choice, not the language; it still posts.
        model.setChoice(AppLanguage::english);
        // English was already in use through en-GB, so the language signal stays at 2 while the
        // choice signal and the notification reach 3.
        QCOMPARE(languageSpy.count(), 2);
        QCOMPARE(choiceSpy.count(), 3);
        QCOMPARE(posted.count(), 3);
    }

    void qtTextsUseTheTablesWithoutComingBackIntoThemselves()
    {
        L10nScope scope({{QStringLiteral("en"), kEnglish}}, {QStringLiteral("en")});
        // Qt's disambiguation argument serves as the table context. The class name "View" is not
        // part of the table key.
        QCOMPARE(QCoreApplication::translate("View", "关闭", "开关"), text("Off"));
        QCOMPARE(QCoreApplication::translate("View", "未翻译"), text("未翻译"));

        // A table that vanished before its first use: opening it fails, and Qt translates its own
        // error text through the same translator while the table is being loaded.
        L10nState vanished(scope.folder(), [] { return QStringList{QStringLiteral("en")}; });
        // Asking for the language now settles it as English while the file still exists. Removing
        // the file first would leave no English table to pick, and the failing load would not be
        // reached.
        QCOMPARE(vanished.currentLanguage(), AppLanguage::english);
        QVERIFY(QFile::remove(scope.folder() + QStringLiteral("/en/fixture.strings")));
        L10nState::setShared(&vanished);
        // The table is needed here for the first time. Opening it fails, and the nested
        // translation must neither recurse without end nor block.
        const QString translated = QCoreApplication::translate("View", "关闭");
        // The shared state is put back before the comparison: QCOMPARE returns on failure, which
        // would destroy the local object while it was still the shared one.
        L10nState::setShared(&scope.state());
        QCOMPARE(translated, text("关闭"));
    }

    void currentLanguageIsCachedUntilRecomputed()
    {
        L10nScope scope({{QStringLiteral("en"), kEnglish}}, {QStringLiteral("zh-CN")});
        QCOMPARE(L10n::currentLanguage(), AppLanguage::simplifiedChinese);
        // Written behind the model's back (as settings sync does): nothing changes until the
        // choice is applied.
        scope.preferences().setValue(VelorLanguageModel::kChoiceKey, QStringLiteral("en"));
        // The preference already says English, but the cached language is what callers get.
        QCOMPARE(L10n::currentLanguage(), AppLanguage::simplifiedChinese);
        // The choice passed in equals the stored one, so setChoice has to work out the language
        // again even when the preference itself does not change.
        VelorLanguageModel::shared().setChoice(L10n::storedChoice());
        QCOMPARE(L10n::currentLanguage(), AppLanguage::english);
    }

    void typedErrorsShowTheirTranslatedMessage()
    {
        L10nScope scope({{QStringLiteral("en"), kEnglish}}, {QStringLiteral("en")});
        const CancelledError error;
        // An error keeps its Chinese source text as the key and offers the translation separately,
        // so code can identify the text in any language.
        QCOMPARE(error.sourceText(), text("已取消"));
        QCOMPARE(error.message(), text("Cancelled"));
        // what() returns bytes, which have to be UTF-8 to give the same text as message().
        QCOMPARE(QString::fromUtf8(error.what()), text("Cancelled"));
    }

    void formatNumberUsesTheLanguageGrouping_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zh-Hans") << QStringLiteral("zh-Hans") << text("1,234,567");
        QTest::newRow("en") << QStringLiteral("en") << text("1,234,567");
        // Vietnamese groups digits with dots, which shows that the separator comes from the
        // language and is not fixed.
        QTest::newRow("vi") << QStringLiteral("vi") << text("1.234.567");
    }

    void formatNumberUsesTheLanguageGrouping()
    {
        QFETCH(QString, code);
        QFETCH(QString, expected);
        // The row's code is the sole system language. The tables are empty because grouping
        // depends on the language, not on table entries; zh-Hans works without one.
        L10nScope scope({{QStringLiteral("en"), QString()}, {QStringLiteral("vi"), QString()}}, {code});
        QCOMPARE(L10n::formatNumber(1234567), expected);
        // A number below one thousand gets no separator.
        QCOMPARE(L10n::formatNumber(12), text("12"));
    }

    void threadsSeeOneConsistentLanguage()
    {
        L10nScope scope({{QStringLiteral("en"), kEnglish}}, {QStringLiteral("en")});
        // The list has its full size before the threads start, so each thread writes its own
        // element and nothing is reallocated under the others.
        QList<QString> results(8);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&results, i] {
                // Each round overwrites the one before. The last has n = 199, so every slot must
                // end as "Option 199".
                for (int n = 0; n < 200; ++n)
                    results[i] = L10n::format(text("选项 {0}"), {n});
            });
        // All threads are joined before the results are read; a std::thread destroyed while still
        // joinable would also end the process.
        for (auto &thread : threads)
            thread.join();
        for (const QString &result : results)
            QCOMPARE(result, text("Option 199"));
    }
};

VELOR_TEST(L10nTest)
#include "L10nTest.moc"
