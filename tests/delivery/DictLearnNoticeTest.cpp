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
};

VELOR_TEST(DictLearnNoticeTest)
#include "DictLearnNoticeTest.moc"
