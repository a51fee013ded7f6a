#include "context/MacKnowledgeItem.h"
#include "context/WebLink.h"

#include "support/TestRegistry.h"

#include <QtTest>

namespace {

using Kind = MacKnowledgeItem::Kind;

MacKnowledgeItem item(Kind kind, std::optional<QString> url, std::optional<QString> text, std::optional<QString> summary,
                      QString title = QStringLiteral("T"))
{
    MacKnowledgeItem result;
    result.id = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    result.kind = kind;
    result.title = std::move(title);
    result.url = std::move(url);
    result.extractedText = std::move(text);
    result.summary = std::move(summary);
    return result;
}

} // namespace

Q_DECLARE_METATYPE(MacKnowledgeItem)

// The per-item rules of the knowledge list, and links typed for a new web item.
class KnowledgeItemRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rules_data()
    {
        QTest::addColumn<MacKnowledgeItem>("item");
        QTest::addColumn<QString>("expected"); // syncable, summarizable, needsSummary, needsURLFill: 1/0
        const QString spaces = QStringLiteral("   ");
        QTest::newRow("text of spaces, no summary") << item(Kind::text, {}, spaces, {}) << "0110";
        QTest::newRow("text of spaces, summary") << item(Kind::text, {}, spaces, QStringLiteral("S")) << "0100";
        QTest::newRow("text, blank summary") << item(Kind::text, {}, QStringLiteral("x"), QStringLiteral(" ")) << "1110";
        QTest::newRow("text, summary") << item(Kind::text, {}, QStringLiteral("x"), QStringLiteral("S")) << "1100";
        QTest::newRow("text, absent text") << item(Kind::text, {}, {}, {}) << "0000";
        QTest::newRow("file, text") << item(Kind::file, {}, QStringLiteral("x"), {}) << "1110";
        QTest::newRow("url, summary, blank page") << item(Kind::url, QStringLiteral("https://a.b"), QStringLiteral("\n"), QStringLiteral("S")) << "1111";
        QTest::newRow("url, summary and page") << item(Kind::url, QStringLiteral("https://a.b"), QStringLiteral("p"), QStringLiteral("S")) << "1100";
        QTest::newRow("url, blank url") << item(Kind::url, QStringLiteral("  "), QStringLiteral("p"), {}) << "0000";
        QTest::newRow("image") << item(Kind::fileImage, QStringLiteral("https://a.b"), QStringLiteral("p"), {}) << "0000";
    }
    void rules()
    {
        QFETCH(MacKnowledgeItem, item);
        QFETCH(QString, expected);
        const QString actual = QString::number(item.isSyncable()) + QString::number(item.isSummarizable())
                               + QString::number(item.needsSummary()) + QString::number(item.needsURLFill());
        QCOMPARE(actual, expected);
    }

    void placeholderTitles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("placeholder");
        QTest::newRow("host, lower case") << QStringLiteral("docs.example.com") << true;
        QTest::newRow("address, lower case, spaced") << QStringLiteral("  https://docs.example.com/a/b ") << true;
        QTest::newRow("first label only") << QStringLiteral("docs") << false;
        QTest::newRow("host with a path") << QStringLiteral("docs.example.com/a") << false;
        QTest::newRow("another path") << QStringLiteral("https://docs.example.com/c") << false;
        QTest::newRow("a real title") << QStringLiteral("Release notes") << false;
    }
    void placeholderTitles()
    {
        QFETCH(QString, title);
        QFETCH(bool, placeholder);
        QCOMPARE(item(Kind::url, QStringLiteral(" https://Docs.EXAMPLE.com/a/b \n"), {}, {}, title).hasPlaceholderTitle(), placeholder);
        QVERIFY(!item(Kind::text, QStringLiteral("https://docs.example.com"), {}, {}, QStringLiteral("docs.example.com")).hasPlaceholderTitle());
        QVERIFY(!item(Kind::url, QStringLiteral(" "), {}, {}, QStringLiteral(" ")).hasPlaceholderTitle());
    }

    void equality()
    {
        MacKnowledgeItem a = item(Kind::file, {}, QStringLiteral("x"), {});
        a.renderedPagePaths = QStringList{"1.jpg", "2.jpg"};
        MacKnowledgeItem b = a;
        QCOMPARE(a, b);
        b.renderedPagePaths = QStringList{"2.jpg", "1.jpg"};
        QVERIFY(!(a == b));
        b = a;
        b.summary = QString();
        QVERIFY(!(a == b));
    }

    void webLinks_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("link"); // null: refused
        QTest::newRow("domain with a path") << QStringLiteral("Example.com/Docs") << QStringLiteral("https://Example.com/Docs");
        QTest::newRow("scheme in capitals kept") << QStringLiteral("HTTPS://example.com") << QStringLiteral("HTTPS://example.com");
        QTest::newRow("http") << QStringLiteral("http://a.b/c?d=e") << QStringLiteral("http://a.b/c?d=e");
        QTest::newRow("other scheme") << QStringLiteral("ftp://example.com") << QString();
        QTest::newRow("mailto in any case") << QStringLiteral("MailTo:me@example.com") << QString();
        QTest::newRow("bare host") << QStringLiteral("intranet") << QString();
        QTest::newRow("localhost") << QStringLiteral("localhost") << QStringLiteral("https://localhost");
        QTest::newRow("localhost with a port") << QStringLiteral("http://localhost:8080/x") << QStringLiteral("http://localhost:8080/x");
        QTest::newRow("space inside") << QStringLiteral("example.com/a b") << QString();
        QTest::newRow("trimmed") << QStringLiteral(" \n example.com \r\n") << QStringLiteral("https://example.com");
        QTest::newRow("blank") << QStringLiteral(" \n") << QString();
        QTest::newRow("no host") << QStringLiteral("https:///path.x") << QString();
        QTest::newRow("not a URL") << QStringLiteral("https://exa<mple.com") << QString();
    }
    void webLinks()
    {
        QFETCH(QString, typed);
        QFETCH(QString, link);
        QCOMPARE(normalizedWebLink(typed), link.isNull() ? std::nullopt : std::optional<QString>(link));
    }
};

VELOR_TEST(KnowledgeItemRulesTest)
#include "KnowledgeItemRulesTest.moc"
