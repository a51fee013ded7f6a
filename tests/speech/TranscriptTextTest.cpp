// The rewrites of recognised CJK text and the hint phrases made from dictionary words.
#include "context/DictionaryTerm.h"
#include "speech/TranscriptText.h"

#include "support/TestRegistry.h"

#include <QtTest>

// Each table row is one input and its exact result. The first two rewrites turn a string into a
// string; the third turns a word list into a list of hints, where order and spelling matter too.
class TranscriptTextTest : public QObject {
    Q_OBJECT

private slots:
    // A space goes if a CJK character stands on either side of it and there is text on both sides.
    // Spaces at the very start or end stay.
    void removingSpaces_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("mixed") << QStringLiteral("我 用 iPhone 拍照") << QStringLiteral("我用iPhone拍照");
        QTest::newRow("latin") << QStringLiteral("hello world") << QStringLiteral("hello world");
        QTest::newRow("trailing") << QStringLiteral("中文  ") << QStringLiteral("中文  ");
        QTest::newRow("leading") << QStringLiteral(" 中文") << QStringLiteral(" 中文");
        // Korean puts spaces between words, so Hangul does not count as CJK here.
        QTest::newRow("hangul") << QStringLiteral("한국 어") << QStringLiteral("한국 어");
        QTest::newRow("kana") << QStringLiteral("これは テスト です") << QStringLiteral("これはテストです");
        QTest::newRow("ideographic space is not CJK") << QStringLiteral("a\u3000 b") << QStringLiteral("a\u3000 b");
        // U+20000 takes two UTF-16 units, so code that looks at single units would miss the
        // ideograph and keep the space.
        QTest::newRow("supplementary ideograph") << QStringLiteral("\U00020000 x") << QStringLiteral("\U00020000x");
    }
    void removingSpaces()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(TranscriptText::removingSpacesAroundCJK(input), expected);
    }

    // A mark is widened when CJK text is next to it, and the spaces around it go as well. In
    // "3.5元" the point has digits on both sides, so it stays.
    void fullWidthPunctuation_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("comma with spaces") << QStringLiteral("你好 , 世界") << QStringLiteral("你好，世界");
        QTest::newRow("full stop") << QStringLiteral("好的.") << QStringLiteral("好的。");
        QTest::newRow("decimal") << QStringLiteral("3.5元") << QStringLiteral("3.5元");
        QTest::newRow("latin") << QStringLiteral("Hello, world") << QStringLiteral("Hello, world");
        QTest::newRow("CJK after") << QStringLiteral("OK . 好") << QStringLiteral("OK。好");
        // "好的." is widened but this is not: a space parts the mark from the CJK character, and no
        // CJK follows to decide it.
        QTest::newRow("space before, nothing after") << QStringLiteral("好 .") << QStringLiteral("好 .");
        // Here a space at the end does go, unlike in removingSpaces(), because it follows a
        // widened mark.
        QTest::newRow("trailing space dropped") << QStringLiteral("好. ") << QStringLiteral("好。");
        QTest::newRow("all marks") << QStringLiteral("好?好!好;好:好") << QStringLiteral("好？好！好；好：好");
    }
    void fullWidthPunctuation()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(TranscriptText::fullWidthPunctuationNearCJK(input), expected);
    }

    void contextualStrings_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("expected");
        // Words are read from the last to the first: "ALPHA" is taken, " beta " is trimmed and
        // taken, and "Alpha" is dropped as a repeat. The latest spelling wins.
        QTest::newRow("case fold, latest first") << QStringList{QStringLiteral("Alpha"), QStringLiteral(" beta "), QStringLiteral("ALPHA")}
                                                 << QStringList{QStringLiteral("ALPHA"), QStringLiteral("beta")};
        // Full-width and plain letters compare as equal, in addition to the case fold.
        QTest::newRow("width fold") << QStringList{QStringLiteral("ＡＢＣ"), QStringLiteral("abc")} << QStringList{QStringLiteral("abc")};
        QTest::newRow("100 units kept, 101 dropped")
            << QStringList{QString(100, u'a'), QString(101, u'b')} << QStringList{QString(100, u'a')};
        const QString emoji = QStringLiteral("\U0001F600"); // two UTF-16 units
        // Length is counted in UTF-16 units: 98 + 2 = 100 is kept, 99 + 2 = 101 is dropped, though
        // the latter is just 100 characters long.
        QTest::newRow("emoji counts two") << QStringList{QString(98, u'c') + emoji, QString(99, u'd') + emoji}
                                          << QStringList{QString(98, u'c') + emoji};
        // A word with a line break inside is left out whole, not cut or joined. U+2028 and U+0085
        // count as breaks just like a newline.
        QTest::newRow("line breaks skipped")
            << QStringList{QStringLiteral("foo\nbar"), QStringLiteral("a\u2028b"), QStringLiteral("x\u0085y"), QStringLiteral("ok")} << QStringList{QStringLiteral("ok")};
        QTest::newRow("blank skipped") << QStringList{QStringLiteral("  "), QString()} << QStringList{};
    }
    void contextualStrings()
    {
        QFETCH(QStringList, words);
        QFETCH(QStringList, expected);
        QCOMPARE(DictionaryTerm::contextualStrings(words), expected);
    }

    void contextualStringsKeepsTheLast100()
    {
        QStringList words;
        for (int i = 0; i < 150; ++i)
            words.append(QStringLiteral("word%1").arg(i));
        QStringList expected;
        // Of word0 to word149 the last hundred are word50 to word149, and they come out newest
        // first.
        for (int i = 149; i >= 50; --i)
            expected.append(QStringLiteral("word%1").arg(i));
        QCOMPARE(DictionaryTerm::contextualStrings(words), expected);
    }
};

VELOR_TEST(TranscriptTextTest)
#include "TranscriptTextTest.moc"
