/*
 * Checks counting, cutting and trimming of text in three units: graphemes (what a reader sees as
 * one character), Unicode scalars and UTF-16 units. The rows use texts where the three disagree,
 * such as emoji sequences, flags, combining marks and CR LF. Cutting by scalars may split a
 * grapheme, while cutting by UTF-16 units rounds down to whole ones.
 */
#include "core/Text.h"

#include "support/TestRegistry.h"

#include <QtTest>

class TextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void counts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("graphemes");
        QTest::addColumn<int>("scalars");
        QTest::addColumn<int>("utf16");
        QTest::newRow("empty") << QString() << 0 << 0 << 0;
        QTest::newRow("ascii") << QStringLiteral("abc") << 3 << 3 << 3;
        QTest::newRow("cjk") << QStringLiteral("中文") << 2 << 2 << 2;
        QTest::newRow("emoji") << QStringLiteral("😀") << 1 << 1 << 2;
        // A thumb and a skin tone modifier: two scalars, each a surrogate pair, shown as one sign.
        QTest::newRow("skin tone") << QStringLiteral("👍🏽") << 1 << 2 << 4;
        // Three emoji joined by two zero-width joiners: 3 + 2 = 5 scalars, and 3 * 2 + 2 = 8
        // UTF-16 units.
        QTest::newRow("zwj family") << QStringLiteral("👨‍👩‍👧") << 1 << 5 << 8;
        // A flag is a pair of regional indicators, so four in a row must be paired from the start
        // into two flags.
        QTest::newRow("flag") << QStringLiteral("🇨🇳🇯🇵") << 2 << 4 << 8;
        QTest::newRow("combining") << QStringLiteral("e\u0301a") << 2 << 3 << 3;
        // CR LF is one grapheme but two scalars: a, CR LF and b make 3 against 4.
        QTest::newRow("crlf") << QStringLiteral("a\r\nb") << 3 << 4 << 4;
    }

    void counts()
    {
        QFETCH(QString, text);
        QFETCH(int, graphemes);
        QFETCH(int, scalars);
        QFETCH(int, utf16);
        QCOMPARE(Text::graphemeCount(text), graphemes);
        QCOMPARE(Text::scalarCount(text), scalars);
        QCOMPARE(Text::utf16Count(text), utf16);
    }

    void cuts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("suffix");
        const QString family = QStringLiteral("👨‍👩‍👧");
        QTest::newRow("graphemes emoji") << QStringLiteral("a👍🏽b") << "grapheme" << 2 << QStringLiteral("a👍🏽") << QStringLiteral("👍🏽b");
        QTest::newRow("graphemes flags") << QStringLiteral("🇨🇳🇯🇵x") << "grapheme" << 1 << QStringLiteral("🇨🇳") << QStringLiteral("x");
        QTest::newRow("graphemes combining") << QStringLiteral("e\u0301e\u0301") << "grapheme" << 1 << QStringLiteral("e\u0301") << QStringLiteral("e\u0301");
        // A count past the end gives the whole text from either side.
        QTest::newRow("graphemes beyond") << QStringLiteral("ab") << "grapheme" << 5 << QStringLiteral("ab") << QStringLiteral("ab");
        QTest::newRow("graphemes zero") << QStringLiteral("ab") << "grapheme" << 0 << QString() << QString();
        QTest::newRow("scalars keep pairs") << QStringLiteral("😀😀") << "scalar" << 1 << QStringLiteral("😀") << QStringLiteral("😀");
        QTest::newRow("scalars split combining") << QStringLiteral("e\u0301") << "scalar" << 1 << QStringLiteral("e") << QStringLiteral("\u0301");
        // Two units would end inside the emoji's surrogate pair, so the prefix falls back to "a".
        // From the end, the same two units are exactly the emoji.
        QTest::newRow("utf16 never splits pair") << QStringLiteral("a😀") << "utf16" << 2 << QStringLiteral("a") << QStringLiteral("😀");
        // Seven of nine units: after x, six remain for a family that needs eight, so the prefix
        // stops at x. The suffix cannot fit the family either and is empty.
        QTest::newRow("utf16 never splits cluster") << (QStringLiteral("x") + family) << "utf16" << 7 << QStringLiteral("x") << QString();
        QTest::newRow("utf16 whole") << (QStringLiteral("x") + family) << "utf16" << 9 << (QStringLiteral("x") + family) << (QStringLiteral("x") + family);
        // Each flag takes 4 units, so 6 hold one flag and not half of the next.
        QTest::newRow("utf16 flags") << QStringLiteral("🇨🇳🇯🇵") << "utf16" << 6 << QStringLiteral("🇨🇳") << QStringLiteral("🇯🇵");
    }

    void cuts()
    {
        QFETCH(QString, text);
        QFETCH(QString, unit);
        QFETCH(int, count);
        QFETCH(QString, prefix);
        QFETCH(QString, suffix);
        // A unit not named here is cut as UTF-16, so a misspelt unit in a row would test the wrong
        // pair of functions.
        if (unit == QLatin1String("grapheme")) {
            QCOMPARE(Text::prefixGraphemes(text, count), prefix);
            QCOMPARE(Text::suffixGraphemes(text, count), suffix);
        } else if (unit == QLatin1String("scalar")) {
            QCOMPARE(Text::prefixScalars(text, count), prefix);
            QCOMPARE(Text::suffixScalars(text, count), suffix);
        } else {
            QCOMPARE(Text::prefixUtf16(text, count), prefix);
            QCOMPARE(Text::suffixUtf16(text, count), suffix);
        }
    }

    void trimming_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("set");
        QTest::addColumn<QString>("expected");
        // The sets travel through the table as int, and trimming() casts them back.
        const int spaces = int(Text::TrimSet::whitespaces);
        const int both = int(Text::TrimSet::whitespacesAndNewlines);
        const int newlines = int(Text::TrimSet::newlines);
        QTest::newRow("both") << QStringLiteral(" \t\n a b \r\n\u3000") << both << QStringLiteral("a b");
        // Trimming stops at the first character outside the set, so the newlines stay and shield
        // whatever is behind them.
        QTest::newRow("spaces keep newlines") << QStringLiteral(" \nab\n ") << spaces << QStringLiteral("\nab\n");
        // U+2028, the line separator, counts as a newline.
        QTest::newRow("newlines keep spaces") << QStringLiteral("\n ab \u2028") << newlines << QStringLiteral(" ab ");
        QTest::newRow("nbsp and ideographic space") << QStringLiteral("\u00a0\u3000x\u2003") << spaces << QStringLiteral("x");
        QTest::newRow("zero width space is not white space") << QStringLiteral("\u200bx") << both << QStringLiteral("\u200bx");
        QTest::newRow("next line") << QStringLiteral("\u0085x") << both << QStringLiteral("x");
        QTest::newRow("all blank") << QStringLiteral(" \n ") << both << QString();
    }

    void trimming()
    {
        QFETCH(QString, text);
        QFETCH(int, set);
        QFETCH(QString, expected);
        QCOMPARE(Text::trimmed(text, Text::TrimSet(set)), expected);
    }
};

VELOR_TEST(TextTest)
#include "TextTest.moc"
