#include "context/KnowledgeSource.h"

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
};

VELOR_TEST(KnowledgeSourceTest)
#include "KnowledgeSourceTest.moc"
