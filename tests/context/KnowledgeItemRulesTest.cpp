/*
 * Checks the rules that a knowledge item answers from its own fields, without a store or a server:
 * whether it can be synced or summarized, what it still lacks, when its title is a mere
 * placeholder, how it compares and how it is cut for storage. The JSON form of snippets and items
 * and the normalizing of typed links are covered as well. Much of it turns on the difference
 * between an absent value, an empty one and a blank one, which the rows keep apart.
 */
#include "context/KnowledgeItem.h"
#include "context/Snippet.h"
#include "context/WebLink.h"

#include "support/TestRegistry.h"

#include <QtTest>

namespace {

using Kind = KnowledgeItem::Kind;

// Passing {} leaves an optional field absent, while a string of spaces makes it present but blank.
// The id is fixed, so two items differ only in what a test changes.
KnowledgeItem item(Kind kind, std::optional<QString> url, std::optional<QString> text, std::optional<QString> summary,
                      QString title = QStringLiteral("T"))
{
    KnowledgeItem result;
    result.id = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    result.kind = kind;
    result.title = std::move(title);
    result.url = std::move(url);
    result.extractedText = std::move(text);
    result.summary = std::move(summary);
    return result;
}

} // namespace

// Lets a data row carry a KnowledgeItem inside a QVariant. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(KnowledgeItem)

// The per-item rules of the knowledge list, and links typed for a new web item.
class KnowledgeItemRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rules_data()
    {
        QTest::addColumn<KnowledgeItem>("item");
        QTest::addColumn<QString>("expected"); // syncable, summarizable, needsSummary, needsURLFill: 1/0
        const QString spaces = QStringLiteral("   ");
        // Digits follow the order of the column's comment: blank text is not worth syncing, yet it
        // still counts as summarizable and as lacking a summary. Absent text, further down, gives
        // 0 throughout.
        QTest::newRow("text of spaces, no summary") << item(Kind::text, {}, spaces, {}) << "0110";
        QTest::newRow("text of spaces, summary") << item(Kind::text, {}, spaces, QStringLiteral("S")) << "0100";
        QTest::newRow("text, blank summary") << item(Kind::text, {}, QStringLiteral("x"), QStringLiteral(" ")) << "1110";
        QTest::newRow("text, summary") << item(Kind::text, {}, QStringLiteral("x"), QStringLiteral("S")) << "1100";
        QTest::newRow("text, absent text") << item(Kind::text, {}, {}, {}) << "0000";
        QTest::newRow("file, text") << item(Kind::file, {}, QStringLiteral("x"), {}) << "1110";
        // A blank page makes a web item incomplete although its summary is there, so both
        // needsSummary and needsURLFill are 1. With page text, as in the next row, both turn 0.
        QTest::newRow("url, summary, blank page") << item(Kind::url, QStringLiteral("https://a.b"), QStringLiteral("\n"), QStringLiteral("S")) << "1111";
        QTest::newRow("url, summary and page") << item(Kind::url, QStringLiteral("https://a.b"), QStringLiteral("p"), QStringLiteral("S")) << "1100";
        // Without a usable address the page text does not help: a web item is judged by its url
        // first.
        QTest::newRow("url, blank url") << item(Kind::url, QStringLiteral("  "), QStringLiteral("p"), {}) << "0000";
        QTest::newRow("image") << item(Kind::fileImage, QStringLiteral("https://a.b"), QStringLiteral("p"), {}) << "0000";
    }
    void rules()
    {
        QFETCH(KnowledgeItem, item);
        QFETCH(QString, expected);
        // A bool prints as 1 or 0, so a failure shows in one string which of the four rules went
        // wrong.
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
        // The title must equal the whole host or the whole address; a part of the host, or the
        // host with a path, is taken as chosen by the user.
        QTest::newRow("first label only") << QStringLiteral("docs") << false;
        QTest::newRow("host with a path") << QStringLiteral("docs.example.com/a") << false;
        QTest::newRow("another path") << QStringLiteral("https://docs.example.com/c") << false;
        QTest::newRow("a real title") << QStringLiteral("Release notes") << false;
    }
    void placeholderTitles()
    {
        QFETCH(QString, title);
        QFETCH(bool, placeholder);
        // The address has capitals and surrounding white space on purpose: both sides are trimmed
        // and compared without regard to case.
        QCOMPARE(item(Kind::url, QStringLiteral(" https://Docs.EXAMPLE.com/a/b \n"), {}, {}, title).hasPlaceholderTitle(), placeholder);
        QVERIFY(!item(Kind::text, QStringLiteral("https://docs.example.com"), {}, {}, QStringLiteral("docs.example.com")).hasPlaceholderTitle());
        // The blank title equals the blank address here, but with no host to derive it from it is
        // no placeholder.
        QVERIFY(!item(Kind::url, QStringLiteral(" "), {}, {}, QStringLiteral(" ")).hasPlaceholderTitle());
    }

    void equality()
    {
        KnowledgeItem a = item(Kind::file, {}, QStringLiteral("x"), {});
        a.renderedPagePaths = QStringList{"1.jpg", "2.jpg"};
        KnowledgeItem b = a;
        QCOMPARE(a, b);
        // The pages are compared in order, so the same two paths the other way round make a
        // different item.
        b.renderedPagePaths = QStringList{"2.jpg", "1.jpg"};
        QVERIFY(!(a == b));
        b = a;
        // An empty summary is not the same as an absent one.
        b.summary = QString();
        QVERIFY(!(a == b));
        // Canonically equivalent texts are equal: "é" precomposed and as e + combining acute.
        a.title = QStringLiteral("caf\u00E9");
        a.renderedPagePaths = QStringList{QStringLiteral("caf\u00E9.jpg")};
        b = a;
        b.title = QStringLiteral("cafe\u0301");
        b.renderedPagePaths = QStringList{QStringLiteral("cafe\u0301.jpg")};
        QCOMPARE(a, b);
        // The other item still has "x" as its text, so the two differ until it gets the
        // precomposed form of the same word.
        b.extractedText = QStringLiteral("cafe\u0301");
        QVERIFY(!(a == b));
        a.extractedText = QStringLiteral("caf\u00E9");
        QCOMPARE(a, b);
        b.title = QStringLiteral("cafe");
        QVERIFY(!(a == b));
    }

    void truncation_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("storedTitle");
        QTest::addColumn<QString>("storedText"); // null: unchanged, byte count kept
        const QString suffix = QStringLiteral("\n\n...(已截取)");
        const QString longTitle = QString(200, QLatin1Char('t'));
        // A title within the limit is stored as it is, spaces included; trimming comes into play
        // just for the longer title in the next row, before it is cut to 120 units.
        QTest::newRow("short title keeps its spaces") << QStringLiteral("  T  ") << QStringLiteral("x") << QStringLiteral("  T  ") << QString();
        QTest::newRow("200-unit title") << " " + longTitle << QStringLiteral("x") << longTitle.left(120) << QString();
        QTest::newRow("32768 units") << "T" << QString(32768, 'a') << "T" << QString();
        QTest::newRow("32769 units") << "T" << QString(32769, 'a') << "T" << QString(32758, 'a') + suffix;
        // The text has 40004 units but only 4 once trimmed. That length is compared with the
        // limit, and the text is then kept whole, spaces and all.
        QTest::newRow("trimmed length decides") << "T" << QString(40000, ' ') + "body" << "T" << QString();
        // 32757 letters then an emoji: the cut at 32758 units would split it, so it stops before.
        QTest::newRow("a cut never splits a character") << "T" << QString(32757, 'a') + QStringLiteral("\U0001F600").repeated(3000)
                                                        << "T" << QString(32757, 'a') + suffix;
    }
    void truncation()
    {
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, storedTitle);
        QFETCH(QString, storedText);
        KnowledgeItem original = item(Kind::text, {}, text, {}, title);
        // None of the texts has 7 bytes, so finding 7 afterwards proves that the count was carried
        // over and not computed again. A cut text must get a fresh count.
        original.extractedByteCount = 7;
        const KnowledgeItem stored = original.truncatedForStorage();
        QCOMPARE(stored.title, storedTitle);
        if (storedText.isNull()) {
            QCOMPARE(stored.extractedText, original.extractedText);
            QCOMPARE(stored.extractedByteCount, std::optional<qint64>(7));
        } else {
            QCOMPARE(stored.extractedText, std::optional<QString>(storedText));
            QCOMPARE(stored.extractedByteCount, std::optional<qint64>(storedText.toUtf8().size()));
        }
    }

    void snippetsAndItemsInJson()
    {
        const Snippet snippet{QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")), "名", "e\u0301"};
        // The id is written in capitals although it was given in lower case, and the body keeps
        // its decomposed form: texts are equal across both forms, but encoding does not convert
        // one into the other.
        QCOMPARE(Json::encode(snippet.encode()), QStringLiteral("{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"name\":\"名\",\"body\":\"e\u0301\"}").toUtf8());
        QCOMPARE(Snippet::decode(Json::parseOrThrow(Json::encode(snippet.encode()))), snippet);
        QCOMPARE(snippet, (Snippet{snippet.id, "名", "\u00E9"}));
        QVERIFY(!(snippet == Snippet{snippet.id, "名", "x"}));
        // The body is missing from this object, and decoding throws instead of filling in an empty
        // one.
        QVERIFY_THROWS_EXCEPTION(Json::DecodingError, (void)Snippet::decode(Json::parseOrThrow(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"n"})")));

        const KnowledgeItem bare = item(Kind::url, {}, {}, {});
        const Json::Ordered json = bare.encode();
        QStringList keys;
        for (auto it = json.begin(); it != json.end(); ++it)
            keys.append(QString::fromStdString(it.key()));
        // Absent fields leave no key at all, not a null, and the remaining keys keep a fixed
        // order.
        QCOMPARE(keys, (QStringList{"id", "kind", "title", "addedAt"}));
        KnowledgeItem counted = bare;
        counted.extractedByteCount = 0;
        // A count of 0 is a known size and so differs from an unknown one.
        QVERIFY(!(counted == bare));
    }

    void webLinks_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("link"); // null: refused
        // The scheme is added in front, but the host keeps its capitals as typed.
        QTest::newRow("domain with a path") << QStringLiteral("Example.com/Docs") << QStringLiteral("https://Example.com/Docs");
        QTest::newRow("scheme in capitals kept") << QStringLiteral("HTTPS://example.com") << QStringLiteral("HTTPS://example.com");
        QTest::newRow("http") << QStringLiteral("http://a.b/c?d=e") << QStringLiteral("http://a.b/c?d=e");
        QTest::newRow("other scheme") << QStringLiteral("ftp://example.com") << QString();
        QTest::newRow("mailto in any case") << QStringLiteral("MailTo:me@example.com") << QString();
        // A host needs a dot to be accepted, with localhost as the exception.
        QTest::newRow("bare host") << QStringLiteral("intranet") << QString();
        QTest::newRow("localhost") << QStringLiteral("localhost") << QStringLiteral("https://localhost");
        QTest::newRow("localhost with a port") << QStringLiteral("http://localhost:8080/x") << QStringLiteral("http://localhost:8080/x");
        QTest::newRow("space inside") << QStringLiteral("example.com/a b") << QString();
        QTest::newRow("trimmed") << QStringLiteral(" \n example.com \r\n") << QStringLiteral("https://example.com");
        QTest::newRow("blank") << QStringLiteral(" \n") << QString();
        // The dot in the path must not pass for one in the host, which is empty here.
        QTest::newRow("no host") << QStringLiteral("https:///path.x") << QString();
        QTest::newRow("not a URL") << QStringLiteral("https://exa<mple.com") << QString();
    }
    void webLinks()
    {
        QFETCH(QString, typed);
        QFETCH(QString, link);
        // A null string in the row stands for a refusal, which the function reports as an empty
        // optional.
        QCOMPARE(normalizedWebLink(typed), link.isNull() ? std::nullopt : std::optional<QString>(link));
    }
};

VELOR_TEST(KnowledgeItemRulesTest)
#include "KnowledgeItemRulesTest.moc"
