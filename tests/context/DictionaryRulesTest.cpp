/*
 * Checks the rules of the dictionary list with table-driven Qt tests: which entries a filter and a
 * search show, how pasted text is split into words, and what editing one word results in. A slot
 * ending in _data fills a table of named rows, and Qt Test then runs the slot of the same name
 * once per row, reading the columns with QFETCH. Lists are built oldest first by terms(), while
 * filtered results come back newest first, so expected lists read in reverse. The slots share no
 * mutable state and can run in any order.
 */
#include "context/DictionaryEntryEdit.h"
#include "context/DictionaryTerm.h"
#include "core/Text.h"

#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QtTest>

using DictionaryEntryEdit::Outcome;

// Test table columns are stored by Qt metatype, so both types are declared before addColumn and
// QFETCH use them. The macro specialises a Qt template and must stand at global scope.
Q_DECLARE_METATYPE(DictionaryFilter)
Q_DECLARE_METATYPE(Outcome)

namespace {

// Builds a stored list in the order given, oldest entry first. A row's position here is the index
// sourceIndex has to return, so reordering rows changes the expected numbers.
QList<DictionaryTerm> terms(const QList<std::pair<QString, DictionaryTermSource>> &rows)
{
    QList<DictionaryTerm> list;
    for (const auto &[term, source] : rows)
        list.append({term, source});
    return list;
}

// Keeps the text and drops the source. Entries compare equal by word whatever their source, so
// comparing strings loses nothing.
QStringList words(const QList<DictionaryTerm> &list)
{
    QStringList result;
    for (const DictionaryTerm &term : list)
        result.append(term.term);
    return result;
}

constexpr auto manual = DictionaryTermSource::manual;
constexpr auto learned = DictionaryTermSource::autoLearned;

} // namespace

// The dictionary list's filters and search, batch splitting and the check of one word edit.
class DictionaryRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void search_data()
    {
        QTest::addColumn<DictionaryFilter>("filter");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found"); // newest first
        // The query is a space, a line break, an ideographic space and a tab. It trims to nothing
        // and sets no condition, so the stored list comes back reversed.
        QTest::newRow("blank search keeps the whole filtered list") << DictionaryFilter::all << QStringLiteral(" \n\u3000\t")
                                                                   << QStringList{"Zoë", "Ａｐｐ", "abcdef", "a b c", "Kelly"};
        // Full-width ABC has to fold to abc in both width and case. The entry "a b c" stays out
        // because spaces separate its letters.
        QTest::newRow("full-width capitals") << DictionaryFilter::all << QStringLiteral("\uFF21\uFF22\uFF23") << QStringList{"abcdef"};
        QTest::newRow("half-width search finds full-width word") << DictionaryFilter::all << QStringLiteral("app")
                                                                 << QStringList{"Ａｐｐ"};
        QTest::newRow("no accents finds accents") << DictionaryFilter::all << QStringLiteral("ZOE") << QStringList{"Zoë"};
        QTest::newRow("letters apart not found") << DictionaryFilter::all << QStringLiteral("abc") << QStringList{"abcdef"};
        QTest::newRow("trimmed search") << DictionaryFilter::all << QStringLiteral("  kel \n") << QStringList{"Kelly"};
        QTest::newRow("the source is never matched") << DictionaryFilter::all << QStringLiteral("auto") << QStringList{};
        QTest::newRow("auto") << DictionaryFilter::autoLearned << QString() << QStringList{"Zoë", "abcdef"};
        QTest::newRow("manual") << DictionaryFilter::manual << QString() << QStringList{"Ａｐｐ", "a b c", "Kelly"};
        // Zoë fits the query but is a learned entry: filter and search must both hold.
        QTest::newRow("auto word never under manual") << DictionaryFilter::manual << QStringLiteral("zoe") << QStringList{};
    }
    // Runs one query through the static filter and through a DictionarySearchList built from the
    // same list. Both must give the same words in the same order.
    void search()
    {
        QFETCH(DictionaryFilter, filter);
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        const auto list = terms({{"Kelly", manual}, {"a b c", manual}, {"abcdef", learned}, {"Ａｐｐ", manual}, {"Zoë", learned}});
        QCOMPARE(words(DictionaryTerm::filtered(list, filter, query)), found);
        QCOMPARE(words(DictionarySearchList(list).filtered(filter, query)), found);
        // matchesSearch takes no filter, so the table can predict its answer just for rows that
        // show the full list. The nullopt is a missing field, which must not spoil the match.
        // Query "ZOE" expects true here, "abc" false.
        if (filter == DictionaryFilter::all)
            QCOMPARE(matchesSearch(query, {std::nullopt, QStringLiteral("Zoë")}), query.trimmed().isEmpty() || found.contains("Zoë"));
    }

    void rows_data()
    {
        QTest::addColumn<DictionaryFilter>("filter");
        QTest::addColumn<qsizetype>("row");
        QTest::addColumn<qsizetype>("index"); // -1: none
        // The stored list is a, b, c and is shown as c, b, a. Row 0 is therefore c at index 2, and
        // row 2 is a at index 0. Rows 3 and -1 lie outside and give no index.
        QTest::newRow("all, row 0") << DictionaryFilter::all << qsizetype(0) << qsizetype(2);
        QTest::newRow("all, row 2") << DictionaryFilter::all << qsizetype(2) << qsizetype(0);
        QTest::newRow("all, row 3") << DictionaryFilter::all << qsizetype(3) << qsizetype(-1);
        QTest::newRow("all, row -1") << DictionaryFilter::all << qsizetype(-1) << qsizetype(-1);
        // The manual entries are shown as c, a, so row 1 is a. The result is its index in the full
        // list, not in the filtered one.
        QTest::newRow("manual, row 1") << DictionaryFilter::manual << qsizetype(1) << qsizetype(0);
        QTest::newRow("auto, row 0") << DictionaryFilter::autoLearned << qsizetype(0) << qsizetype(1);
    }
    void rows()
    {
        QFETCH(DictionaryFilter, filter);
        QFETCH(qsizetype, row);
        QFETCH(qsizetype, index);
        const auto list = terms({{"a", manual}, {"b", learned}, {"c", manual}});
        // The table column holds a plain number, so -1 becomes an empty optional before comparing.
        const std::optional<qsizetype> expected = index < 0 ? std::nullopt : std::optional<qsizetype>(index);
        QCOMPARE(DictionaryTerm::sourceIndex(row, list, QString(), filter), expected);
    }

    void identityAndRawValues()
    {
        // Identity is the word alone. The extra parentheses keep the commas inside the braces from
        // splitting the macro's arguments.
        QCOMPARE((DictionaryTerm{"x", manual}), (DictionaryTerm{"x", learned}));
        // The raw value differs from the enumerator's name, and the lookup is case-sensitive:
        // "Auto" yields nullopt instead of a default.
        QCOMPARE(DictionaryFilters::fromRawValue("auto"), std::optional(DictionaryFilter::autoLearned));
        QCOMPARE(DictionaryFilters::fromRawValue("Auto"), std::nullopt);
        QCOMPARE(DictionaryFilters::rawValue(DictionaryFilter::manual), QStringLiteral("manual"));
    }

    void emptyStateTexts()
    {
        {
            // The inner block destroys the Chinese scope before the English one is created, so the
            // two language settings do not overlap.
            TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
            QCOMPARE(DictionaryFilters::emptyStateText(DictionaryFilter::all), QStringLiteral("还没有词典内容"));
            QVERIFY(DictionaryFilters::emptyStateText(DictionaryFilter::manual).startsWith(QStringLiteral("还没有你添加的词")));
        }
        TestHelpers::L10nScope english(AppLanguage::english);
        QCOMPARE(DictionaryFilters::emptyStateText(DictionaryFilter::all), QStringLiteral("No dictionary words yet"));
        QVERIFY(DictionaryFilters::emptyStateText(DictionaryFilter::autoLearned).startsWith(QStringLiteral("No learned words yet.")));
        QVERIFY(DictionaryFilters::emptyStateText(DictionaryFilter::manual).startsWith(QStringLiteral("No words you added yet.")));
    }

    void split_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("terms");
        const QString hundred(100, QLatin1Char('x'));
        const QString hundredOne(101, QLatin1Char('y'));
        QTest::newRow("city names") << QStringLiteral("北京，上海,北京") << QStringList{"北京", "上海"};
        // Without a separator in the text, whitespace splits the words. Once a separator appears
        // anywhere, inner spaces belong to the term, so "New York;Boston" gives two terms and not
        // three.
        QTest::newRow("one space, no separator") << QStringLiteral("New York") << QStringList{"New", "York"};
        QTest::newRow("one space, separated") << QStringLiteral("New York;Boston") << QStringList{"New York", "Boston"};
        QTest::newRow("a line break anywhere keeps spaces") << QStringLiteral("New York\r\nSan Jose") << QStringList{"New York", "San Jose"};
        QTest::newRow("two spaces") << QStringLiteral("alpha  beta ") << QStringList{"alpha", "beta"};
        QTest::newRow("case kept apart") << QStringLiteral("word word WORD") << QStringList{"word", "WORD"};
        // The first é is e plus a combining accent in one word and a single code point in the
        // other. The words count as duplicates, and the spelling that came first is kept
        // unchanged.
        QTest::newRow("canonically equal once") << QStringLiteral("e\u0301t\u00E9、\u00E9t\u00E9") << QStringList{"e\u0301t\u00E9"};
        QTest::newRow("empty") << QString() << QStringList{};
        QTest::newRow("only separators") << QStringLiteral("，,、;；\r\n\n\u2028 ") << QStringList{};
        // The limit of 100 UTF-16 units is inclusive. A longer term is left out whole instead of
        // being cut, and the terms after it are still taken.
        QTest::newRow("100 taken, 101 dropped") << QStringLiteral("a,%1,%2,b").arg(hundred, hundredOne) << QStringList{"a", hundred, "b"};
        QTest::newRow("ideographic space splits") << QStringLiteral("甲\u3000乙") << QStringList{"甲", "乙"};
    }
    void split()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, terms);
        QCOMPARE(splitTerms(text), terms);
    }

    void splitKeepsTheFirstThousand()
    {
        QStringList pieces;
        for (int i = 0; i < 1500; ++i)
            pieces.append(QStringLiteral("w%1").arg(i));
        // The 1500 words are distinct, so removing duplicates cannot shorten the list; w0 to w999
        // remain.
        const QStringList result = splitTerms(pieces.join(QLatin1Char('\n')));
        QCOMPARE(result, pieces.mid(0, 1000));
        // Joined by spaces, the text holds no separator and is split at whitespace, which must
        // obey the same cap.
        QCOMPARE(splitTerms(pieces.join(QLatin1Char(' '))).size(), 1000);
    }

    void separators()
    {
        QVERIFY(containsTermSeparator(QStringLiteral("a\r\nb")));
        QVERIFY(containsTermSeparator(QStringLiteral("a\u2029")));
        QVERIFY(containsTermSeparator(QStringLiteral("a；b")));
        // Space and tab are not separators here, although splitTerms divides at whitespace when it
        // finds no separator.
        QVERIFY(!containsTermSeparator(QStringLiteral("a b\tc")));
    }

    void edit_data()
    {
        QTest::addColumn<QString>("newText");
        QTest::addColumn<qsizetype>("index");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<Outcome>("outcome");
        const QStringList two{"alpha", "beta"};
        const QStringList five{"a", "b", "c", "d", "e"};
        const auto of = Outcome::of;
        using Kind = Outcome::Kind;
        // Index 5 is one past the last of five entries. The text is blank as well, so this row
        // fixes that the range is checked before the text.
        QTest::newRow("past the end, blank") << QStringLiteral("  ") << qsizetype(5) << five << of(Kind::outOfRange);
        QTest::newRow("negative") << QStringLiteral("x") << qsizetype(-1) << five << of(Kind::outOfRange);
        QTest::newRow("blank") << QStringLiteral(" \n") << qsizetype(0) << two << of(Kind::empty);
        // The text is trimmed before the comparison, and an entry that matches itself reports
        // unchanged, not duplicate.
        QTest::newRow("same word with spaces") << QStringLiteral(" alpha ") << qsizetype(0) << two << of(Kind::unchanged);
        QTest::newRow("the other word") << QStringLiteral("beta") << qsizetype(0) << two << Outcome::duplicate("beta");
        // The old word leaves index 0 and the new one is appended, so {alpha, beta} becomes {beta,
        // gamma}. An edited word thereby becomes the newest entry.
        QTest::newRow("a new word") << QStringLiteral("gamma") << qsizetype(0) << two << Outcome::replaced({"beta", "gamma"});
        QTest::newRow("case matters") << QStringLiteral("Alpha") << qsizetype(0) << two << Outcome::replaced({"beta", "Alpha"});
        QTest::newRow("full-width comma") << QStringLiteral("a，b") << qsizetype(0) << two << of(Kind::hasSeparator);
        QTest::newRow("space inside") << QStringLiteral("New York") << qsizetype(1) << two << Outcome::replaced({"alpha", "New York"});
        // Trimming removes the trailing line break before separators are looked for; a break
        // between letters survives it and is refused.
        QTest::newRow("trailing line break") << QStringLiteral("gamma\n") << qsizetype(1) << two << Outcome::replaced({"alpha", "gamma"});
        QTest::newRow("line break inside") << QStringLiteral("g\nh") << qsizetype(1) << two << of(Kind::hasSeparator);
        // 75 + 1 + 74 makes 150 units, beyond the limit of 100, yet the separator is what gets
        // reported.
        QTest::newRow("long with a comma") << QString(75, 'x') + "," + QString(74, 'y') << qsizetype(0) << two << of(Kind::hasSeparator);
        QTest::newRow("101 units") << QString(101, 'x') << qsizetype(0) << two << of(Kind::tooLong);
        QTest::newRow("100 units") << QString(100, 'x') << qsizetype(0) << two << Outcome::replaced({"beta", QString(100, 'x')});
    }
    void edit()
    {
        QFETCH(QString, newText);
        QFETCH(qsizetype, index);
        QFETCH(QStringList, entries);
        QFETCH(Outcome, outcome);
        QCOMPARE(DictionaryEntryEdit::apply(newText, index, entries), outcome);
    }

    void resolvedIndex()
    {
        using DictionaryEntryEdit::Target;
        // Index 0 now holds b, so the remembered place is stale and the word decides: it sits at
        // 4.
        QCOMPARE((Target{"a", 0}.resolvedIndex({"b", "c", "d", "e", "a"})), std::optional<qsizetype>(4));
        // The word appears twice; the entry at the remembered index 0 is the answer, not the one
        // at 2.
        QCOMPARE((Target{"a", 0}.resolvedIndex({"a", "b", "a"})), std::optional<qsizetype>(0));
        QCOMPARE((Target{"a", 7}.resolvedIndex({"b"})), std::nullopt);
        QCOMPARE((Target{"a", 3}.id()), QStringLiteral("3#a"));
    }

    // Cutting to a UTF-16 length never splits a character.
    void utf16Prefix_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<QString>("prefix");
        // The emoji takes two UTF-16 units, so the text is 5 long, with the pair at 2 and 3. A
        // limit of 3 would split the pair and falls back to ab, while 4 takes it whole.
        const QString emoji = QStringLiteral("ab\U0001F600c");
        QTest::newRow("before the emoji") << emoji << qsizetype(3) << QStringLiteral("ab");
        QTest::newRow("with the emoji") << emoji << qsizetype(4) << QStringLiteral("ab\U0001F600");
        QTest::newRow("whole") << emoji << qsizetype(5) << emoji;
        QTest::newRow("beyond") << emoji << qsizetype(9) << emoji;
        QTest::newRow("zero") << emoji << qsizetype(0) << QString();
        QTest::newRow("negative") << emoji << qsizetype(-2) << QString();
        // No surrogate pair is involved, but e and its accent form one visible character. A limit
        // of 1 cannot hold both, so nothing is returned.
        QTest::newRow("combining accent") << QStringLiteral("e\u0301") << qsizetype(1) << QString();
    }
    void utf16Prefix()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, limit);
        QFETCH(QString, prefix);
        QCOMPARE(Text::prefixUtf16(text, limit), prefix);
    }
};

// Q_OBJECT is used inside a .cpp file, so the moc output has to be included below the class.
VELOR_TEST(DictionaryRulesTest)
#include "DictionaryRulesTest.moc"
