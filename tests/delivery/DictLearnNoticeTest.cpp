/*
 * Checks two independent steps with row-driven tests: picking one learned term out of a JSON
 * reply, and shortening a term for display. Unusable replies must yield no term instead of an
 * error.
 */
#include "delivery/DictLearnNotice.h"

#include "support/TestRegistry.h"

#include <QtTest>

// The learned term in the answer to a dictation outcome report, and how the notice shows it.
class DictLearnNoticeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void learnedTerm_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("term");
        // The blank first entry is skipped, the second is trimmed and returned, and "x" is never
        // reached.
        QTest::newRow("first non-blank, trimmed") << QByteArray(R"({"autoAddedTerms":[{"term":"  "},{"term":" 向量库\n"},{"term":"x"}]})") << QStringLiteral("向量库");
        QTest::newRow("no list") << QByteArray(R"({"ok":true})") << QString();
        QTest::newRow("null list") << QByteArray(R"({"autoAddedTerms":null})") << QString();
        QTest::newRow("only blanks") << QByteArray(R"({"autoAddedTerms":[{"term":" "}]})") << QString();
        // One malformed element voids the whole list, even though a usable "b" follows.
        QTest::newRow("element without term") << QByteArray(R"({"autoAddedTerms":[{"word":"a"},{"term":"b"}]})") << QString();
        QTest::newRow("not JSON") << QByteArray("ok") << QString();
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void learnedTerm()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, term);
        // A null QString in the table stands for no term, so rows expecting none must use
        // QString() and not an empty literal.
        QCOMPARE(DictLearnNotice::decodeTerms(body), term.isNull() ? std::nullopt : std::optional<QString>(term));
    }

    void shortTerm_data()
    {
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("shown");
        QTest::newRow("14 characters: unchanged") << QStringLiteral("abcdefghijklmn") << QStringLiteral("abcdefghijklmn");
        // Shortening starts at 15 characters; here only "h" gives way to the ellipsis.
        QTest::newRow("15 characters: 7, ellipsis, 7") << QStringLiteral("abcdefghijklmno") << QStringLiteral("abcdefg\u2026ijklmno");
        QTest::newRow("Chinese, 16") << QStringLiteral("一二三四五六七八九十甲乙丙丁戊己") << QStringLiteral("一二三四五六七\u2026十甲乙丙丁戊己");
        // A family (one cluster of seven code points) and a flag count as one character each and
        // are never cut.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
        const QString flag = QStringLiteral("\U0001F1E8\U0001F1F3");
        QTest::newRow("emoji, 14 clusters: unchanged") << family + QStringLiteral("abcdefghijkl") + flag << family + QStringLiteral("abcdefghijkl") + flag;
        // The family and "abcdef" make the first seven clusters, "hijklm" and the flag the last
        // seven, so only "g" is dropped.
        QTest::newRow("emoji, 15 clusters: whole clusters at both ends")
            << family + QStringLiteral("abcdefghijklm") + flag << family + QStringLiteral("abcdef\u2026hijklm") + flag;
        QTest::newRow("empty") << QString() << QString();
    }
    void shortTerm()
    {
        QFETCH(QString, term);
        QFETCH(QString, shown);
        QCOMPARE(DictLearnNotice::shortTerm(term), shown);
    }
};

VELOR_TEST(DictLearnNoticeTest)
#include "DictLearnNoticeTest.moc"
