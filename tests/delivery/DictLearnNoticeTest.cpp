#include "delivery/DictLearnNotice.h"

#include "support/TestRegistry.h"

#include <QtTest>

// The learned term in the answer to a dictation outcome report.
class DictLearnNoticeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void learnedTerm_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("term");
        QTest::newRow("first non-blank, trimmed") << QByteArray(R"({"autoAddedTerms":[{"term":"  "},{"term":" 向量库\n"},{"term":"x"}]})") << QStringLiteral("向量库");
        QTest::newRow("no list") << QByteArray(R"({"ok":true})") << QString();
        QTest::newRow("null list") << QByteArray(R"({"autoAddedTerms":null})") << QString();
        QTest::newRow("only blanks") << QByteArray(R"({"autoAddedTerms":[{"term":" "}]})") << QString();
        QTest::newRow("element without term") << QByteArray(R"({"autoAddedTerms":[{"word":"a"},{"term":"b"}]})") << QString();
        QTest::newRow("not JSON") << QByteArray("ok") << QString();
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void learnedTerm()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, term);
        QCOMPARE(DictLearnNotice::decodeTerms(body), term.isNull() ? std::nullopt : std::optional<QString>(term));
    }

    // The term as the learned-term notice shows it, counted in user-perceived characters.
    void shortTerms_data()
    {
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("shown");
        QTest::newRow("14 characters") << QStringLiteral("一二三四五六七八九十一二三四") << QStringLiteral("一二三四五六七八九十一二三四");
        QTest::newRow("15 characters") << QStringLiteral("一二三四五六七八九十一二三四五") << QStringLiteral("一二三四五六七…九十一二三四五");
        // 👍🏽 and 👨‍👩‍👧 are one character each.
        QTest::newRow("emoji") << QStringLiteral("👍🏽abcdef👨‍👩‍👧ghijklmn👍🏽") << QStringLiteral("👍🏽abcdef…ijklmn👍🏽");
        QTest::newRow("14 with emoji") << QStringLiteral("👨‍👩‍👧abcdefghijkl👍🏽") << QStringLiteral("👨‍👩‍👧abcdefghijkl👍🏽");
    }
    void shortTerms()
    {
        QFETCH(QString, term);
        QFETCH(QString, shown);
        QCOMPARE(DictLearnNotice::shortTerm(term), shown);
    }
};

VELOR_TEST(DictLearnNoticeTest)
#include "DictLearnNoticeTest.moc"
