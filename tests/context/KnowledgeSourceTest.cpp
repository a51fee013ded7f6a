/*
 * Checks how cited sources are read from JSON and turned into the citation line and its details.
 * Text or parsed JSON goes in, entries without a usable title fall out, and the remaining ones
 * keep their order. The resulting list then feeds two outputs that treat repeats differently: the
 * summary counts a source once and names at most three titles, while the details list every entry.
 * Both wording and separators of the summary follow the language, so a language scope is created
 * before each summary is built.
 */
#include "context/KnowledgeSource.h"

#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QtTest>

// Lets the list travel through the test table as a column type. It specializes a Qt template and
// so has to stand at global scope, outside any other namespace.
Q_DECLARE_METATYPE(QList<KnowledgeSource>)

// The knowledge items an answer cites, read from the "answer" event's data.
class KnowledgeSourceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parseList_data()
    {
        // Plain literals can be streamed into this column because QTest stores a const char * as a
        // QString.
        QTest::addColumn<QString>("data");
        QTest::addColumn<QList<KnowledgeSource>>("sources");
        // The \n in the raw literal is a JSON escape, which turns into a line break on parsing and
        // is then trimmed. A missing itemId gives an empty id and does not cost the entry its
        // place.
        QTest::newRow("full entries") << R"({"text":"A","kbSources":[{"itemId":"k1","title":"Doc","snippet":"  line \n"},{"title":"Other"}]})"
                                      << QList<KnowledgeSource>{{"k1", "Doc", QStringLiteral("line")}, {"", "Other", std::nullopt}};
        // Only the title decides whether an entry survives: the first has a blank one, the second
        // none. The third stays, its blank snippet read as no snippet.
        QTest::newRow("blank titles dropped") << R"({"kbSources":[{"itemId":"k","title":" \n"},{"itemId":"k2"},{"title":"T","snippet":"  "}]})"
                                              << QList<KnowledgeSource>{{"", "T", std::nullopt}};
        QTest::newRow("titles trimmed, ids as given") << R"({"kbSources":[{"itemId":" k ","title":"\u3000T \n","snippet":" s"}]})"
                                                      << QList<KnowledgeSource>{{" k ", "T", QStringLiteral("s")}};
        QTest::newRow("entries that are no objects") << R"({"kbSources":["x",3,{"title":"T"}]})" << QList<KnowledgeSource>{{"", "T", std::nullopt}};
        QTest::newRow("no list") << R"({"text":"A"})" << QList<KnowledgeSource>{};
        // A single object in place of the list is not taken as a list of one.
        QTest::newRow("not a list") << R"({"kbSources":{"title":"T"}})" << QList<KnowledgeSource>{};
        QTest::newRow("not JSON") << "kbSources" << QList<KnowledgeSource>{};
        QTest::newRow("not an object") << R"([{"title":"T"}])" << QList<KnowledgeSource>{};
    }

    void parseList()
    {
        QFETCH(QString, data);
        QFETCH(QList<KnowledgeSource>, sources);
        QCOMPARE(KnowledgeSource::parseList(data), sources);
        // The overload for parsed JSON must agree with the one for text. When the text is not
        // JSON, a default value takes its place and has to give an empty list as well.
        QCOMPARE(KnowledgeSource::parseList(Json::parse(data.toUtf8()).value_or(Json::Value())), sources);
    }

    // A title the stream sends with blanks around it is the same source as the bare one.
    void streamedTitlesCountOnce()
    {
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        const QList<KnowledgeSource> sources = KnowledgeSource::parseList(QStringLiteral(R"({"kbSources":[{"title":" T "},{"title":"T"}]})"));
        // Neither entry has an id, so the titles are compared, and both are "T" after trimming.
        QCOMPARE(KnowledgeSource::citationSummary(sources), std::optional<QString>(QStringLiteral("参考了：T")));
        QCOMPARE(KnowledgeSource::citationDetails(sources), QStringLiteral("T\n\nT"));
    }

    // One source and a list of them, as they arrive inside an ask result.
    void parseSources()
    {
        // Dereferences the parse result unchecked, so it may be given valid JSON only.
        const auto json = [](const char *text) { return *Json::parse(QByteArray(text)); };
        QCOMPARE(KnowledgeSource::parse(json(R"({"itemId":" K ","title":" T ","snippet":" s "})")), (KnowledgeSource{" K ", "T", QStringLiteral("s")}));
        // An id of the wrong type becomes empty, whereas a title of the wrong type, two lines
        // down, rejects the source.
        QCOMPARE(KnowledgeSource::parse(json(R"({"itemId":3,"title":"T","snippet":"  "})")), (KnowledgeSource{"", "T", std::nullopt}));
        QCOMPARE(KnowledgeSource::parse(json(R"({"itemId":"k","title":" \n"})")), std::nullopt);
        QCOMPARE(KnowledgeSource::parse(json(R"({"itemId":"k","title":7})")), std::nullopt);
        QCOMPARE(KnowledgeSource::parse(json(R"("T")")), std::nullopt);
        QCOMPARE(KnowledgeSource::parseArray(json(R"([{"title":"A"},"x",{"title":" "},{"title":"B"}])")),
                 (QList<KnowledgeSource>{{"", "A", std::nullopt}, {"", "B", std::nullopt}}));
        QCOMPARE(KnowledgeSource::parseArray(json(R"({"title":"A"})")), QList<KnowledgeSource>{});
        QCOMPARE(KnowledgeSource::parseArray(Json::Value()), QList<KnowledgeSource>{});
    }

    // The citation line under an answer and its details.
    void citations_data()
    {
        QTest::addColumn<QList<KnowledgeSource>>("sources");
        QTest::addColumn<QString>("summary"); // null: none
        QTest::addColumn<QString>("details");
        const KnowledgeSource a{"id-a", "甲", QStringLiteral("片段一")};
        const KnowledgeSource b{"id-b", "乙", std::nullopt};
        // This snippet is present but empty, and the details must print no line for it, just as
        // for a missing one.
        const KnowledgeSource c{"id-c", "丙", QString()};
        const KnowledgeSource d{"id-d", "丁", std::nullopt};
        QTest::newRow("none") << QList<KnowledgeSource>{} << QString() << QString();
        // Three titles still fit, so no count is added. In the details a snippet follows its title
        // on the next line, and a blank line parts the entries.
        QTest::newRow("three titles") << QList<KnowledgeSource>{a, b, c} << QStringLiteral("参考了：甲、乙、丙")
                                      << QStringLiteral("甲\n片段一\n\n乙\n\n丙");
        // The fourth title is not named but shows up in the count of 4, which covers distinct
        // sources, not just those left out.
        QTest::newRow("four distinct") << QList<KnowledgeSource>{a, b, c, d} << QStringLiteral("参考了：甲、乙、丙 等 4 份")
                                       << QStringLiteral("甲\n片段一\n\n乙\n\n丙\n\n丁");
        // " ID-A " is id-a once trimmed and lower-cased: counted once, but listed twice in the details.
        QTest::newRow("four with a shared id") << QList<KnowledgeSource>{a, b, {" ID-A ", "甲二", std::nullopt}, c}
                                               << QStringLiteral("参考了：甲、乙、丙") << QStringLiteral("甲\n片段一\n\n乙\n\n甲二\n\n丙");
        // Empty ids do not identify anything, so the equal titles make these one source.
        QTest::newRow("equal titles without ids") << QList<KnowledgeSource>{{"", "甲", std::nullopt}, {"", "甲", std::nullopt}}
                                                  << QStringLiteral("参考了：甲") << QStringLiteral("甲\n\n甲");
        // Different ids win over equal titles: both count, and the same title is named twice.
        QTest::newRow("equal titles under two ids") << QList<KnowledgeSource>{{"x", "甲", std::nullopt}, {"y", "甲", std::nullopt}}
                                                    << QStringLiteral("参考了：甲、甲") << QStringLiteral("甲\n\n甲");
    }
    void citations()
    {
        QFETCH(QList<KnowledgeSource>, sources);
        QFETCH(QString, summary);
        QFETCH(QString, details);
        TestHelpers::L10nScope chinese(AppLanguage::simplifiedChinese);
        // Tests for null, not for empty, so that an expected empty summary would remain distinct
        // from none.
        QCOMPARE(KnowledgeSource::citationSummary(sources), summary.isNull() ? std::nullopt : std::optional<QString>(summary));
        QCOMPARE(KnowledgeSource::citationDetails(sources), details);
    }

    void citationInEnglish()
    {
        TestHelpers::L10nScope english(AppLanguage::english);
        // Four different ids again exceed the three named titles, so the English text needs its
        // count as well.
        const QList<KnowledgeSource> sources{{"1", "A", std::nullopt}, {"2", "B", std::nullopt}, {"3", "C", std::nullopt}, {"4", "D", std::nullopt}};
        QCOMPARE(KnowledgeSource::citationSummary(sources), std::optional<QString>(QStringLiteral("Sources: A, B, C and others (4 in all)")));
    }
};

VELOR_TEST(KnowledgeSourceTest)
#include "KnowledgeSourceTest.moc"
