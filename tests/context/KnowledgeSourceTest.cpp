#include "context/KnowledgeSource.h"

#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QtTest>

Q_DECLARE_METATYPE(QList<KnowledgeSource>)

// The knowledge items an answer cites, read from the "answer" event's data.
class KnowledgeSourceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parseList_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QList<KnowledgeSource>>("sources");
        QTest::newRow("full entries") << R"({"text":"A","kbSources":[{"itemId":"k1","title":"Doc","snippet":"  line \n"},{"title":"Other"}]})"
                                      << QList<KnowledgeSource>{{"k1", "Doc", QStringLiteral("line")}, {"", "Other", std::nullopt}};
        QTest::newRow("blank titles dropped") << R"({"kbSources":[{"itemId":"k","title":" \n"},{"itemId":"k2"},{"title":"T","snippet":"  "}]})"
                                              << QList<KnowledgeSource>{{"", "T", std::nullopt}};
        QTest::newRow("title kept as written") << R"({"kbSources":[{"title":" T "}]})" << QList<KnowledgeSource>{{"", " T ", std::nullopt}};
        QTest::newRow("entries that are no objects") << R"({"kbSources":["x",3,{"title":"T"}]})" << QList<KnowledgeSource>{{"", "T", std::nullopt}};
        QTest::newRow("no list") << R"({"text":"A"})" << QList<KnowledgeSource>{};
        QTest::newRow("not a list") << R"({"kbSources":{"title":"T"}})" << QList<KnowledgeSource>{};
        QTest::newRow("not JSON") << "kbSources" << QList<KnowledgeSource>{};
        QTest::newRow("not an object") << R"([{"title":"T"}])" << QList<KnowledgeSource>{};
    }

    void parseList()
    {
        QFETCH(QString, data);
        QFETCH(QList<KnowledgeSource>, sources);
        QCOMPARE(KnowledgeSource::parseList(data), sources);
    }

    void citations_data()
    {
        QTest::addColumn<QList<KnowledgeSource>>("sources");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("details");
        const KnowledgeSource a{"a", "甲", QStringLiteral("片段一")};
        const KnowledgeSource b{"b", "乙", std::nullopt};
        const KnowledgeSource c{"c", "丙", QStringLiteral("片段三")};
        const KnowledgeSource d{"d", "丁", std::nullopt};
        QTest::newRow("none") << QList<KnowledgeSource>{} << QString() << QString();
        QTest::newRow("three titles") << QList<KnowledgeSource>{a, b, c} << QStringLiteral("参考了：甲、乙、丙")
                                      << QStringLiteral("甲\n片段一\n\n乙\n\n丙\n片段三");
        QTest::newRow("four distinct: three titles and the count")
            << QList<KnowledgeSource>{a, b, c, d} << QStringLiteral("参考了：甲、乙、丙 等 4 份")
            << QStringLiteral("甲\n片段一\n\n乙\n\n丙\n片段三\n\n丁");
        // Ids compare trimmed and lower-cased; the details keep every source.
        QTest::newRow("a duplicate id counts once, details keep it")
            << QList<KnowledgeSource>{a, b, {" A ", "甲二", std::nullopt}, c} << QStringLiteral("参考了：甲、乙、丙")
            << QStringLiteral("甲\n片段一\n\n乙\n\n甲二\n\n丙\n片段三");
        QTest::newRow("no ids: equal titles count once")
            << QList<KnowledgeSource>{{"", "T", std::nullopt}, {"", "T", std::nullopt}} << QStringLiteral("参考了：T") << QStringLiteral("T\n\nT");
        QTest::newRow("equal titles under two ids count twice")
            << QList<KnowledgeSource>{{"x", "T", std::nullopt}, {"y", "T", std::nullopt}} << QStringLiteral("参考了：T、T") << QStringLiteral("T\n\nT");
    }
    void citations()
    {
        QFETCH(QList<KnowledgeSource>, sources);
        QFETCH(QString, summary);
        QFETCH(QString, details);
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        QCOMPARE(KnowledgeSource::citationSummary(sources), summary.isNull() ? std::nullopt : std::optional<QString>(summary));
        QCOMPARE(KnowledgeSource::citationDetails(sources), details);
    }
    void citationsInEnglish()
    {
        TestHelpers::L10nScope english(AppLanguage::english);
        const QList<KnowledgeSource> four{{"a", "A", std::nullopt}, {"b", "B", std::nullopt}, {"c", "C", std::nullopt}, {"d", "D", std::nullopt}};
        QCOMPARE(KnowledgeSource::citationSummary(four), QStringLiteral("Sources: A, B, C and 4 in all"));
    }
};

VELOR_TEST(KnowledgeSourceTest)
#include "KnowledgeSourceTest.moc"
