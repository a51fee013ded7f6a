/*
 * Checks how JSON from the backend becomes dates, knowledge items, server states and failure
 * texts. The readers differ in how they take bad input: decoding an item throws, parsing server
 * states drops what it can't read, and a failure text falls back to a fixed message. For dates and
 * failure texts, a slot ending in _data fills a table and the slot of the same name runs once for
 * each row, fetching the columns by name. The failure texts also depend on the language tables set
 * up inside their slot.
 */
#include "context/KnowledgeItemStatus.h"
#include "context/KnowledgeRequestFailure.h"
#include "context/KnowledgeTimestamp.h"
#include "context/KnowledgeItem.h"

#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QtTest>

namespace {

// Seconds since 2001 of a UTC date.
double referenceSeconds(const QDateTime &date)
{
    // 978307200 is the Unix time of 2001-01-01 00:00 UTC, so 1700000000000 ms becomes 1700000000 -
    // 978307200 = 721692800. Dividing as double keeps fractions of a second.
    return double(date.toMSecsSinceEpoch()) / 1000.0 - 978307200.0;
}

} // namespace

// Knowledge items as the backend sends them, their server states and the failure texts.
class KnowledgeRecordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The size of the number alone decides its unit: from 1e11 up it is Unix milliseconds and gets
    // converted, below that it already counts seconds since 2001 and passes through unchanged.
    void dateRule_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<double>("seconds");
        QTest::newRow("milliseconds") << QByteArray("1700000000000") << referenceSeconds(QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20), Qt::UTC));
        // The boundary belongs to the milliseconds: 1e11 / 1000 = 100000000 s after 1970, which is
        // -878307200 counted from 2001.
        QTest::newRow("exactly 1e11 is milliseconds") << QByteArray("100000000000") << 100000000.0 - 978307200.0;
        // The half second must survive. QCOMPARE allows doubles a relative error of about 1e-12,
        // here 0.1, so rounding to a whole number would still fail.
        QTest::newRow("just below 1e11 is seconds") << QByteArray("99999999999.5") << 99999999999.5;
        QTest::newRow("seconds since 2001") << QByteArray("700000000") << 700000000.0;
        // The relative tolerance shrinks to nothing at zero, so this row passes only on an exact
        // 0.
        QTest::newRow("zero") << QByteArray("0") << 0.0;
        QTest::newRow("negative") << QByteArray("-5") << -5.0;
    }
    void dateRule()
    {
        QFETCH(QByteArray, value);
        QFETCH(double, seconds);
        QCOMPARE(KnowledgeTimestamp::decodeDate(Json::parseOrThrow(value)), seconds);
    }

    void itemsReadStrictly()
    {
        // The raw literals keep the backslashes, so the parser sees the JSON escape for a slash,
        // and the encoder is expected to write the same escape again. The unknown key "extra" must
        // neither fail the decoding nor come back in the output.
        const auto item = KnowledgeItem::decode(
            Json::parseOrThrow(QByteArray(R"({"id":"0f8b1a52-3c1e-4c1d-9a3e-2b7f5d6e8a90","kind":"url","title":"T","addedAt":1700000000000,)"
                                 R"("url":"https:\/\/a.example\/","summary":null,"pageCount":3,"extra":true})")),
            KnowledgeItem::DateRule::knowledgeTimestamp);
        // The id arrives in lower case and is given out, and written back, in upper case.
        QCOMPARE(item.idText(), QStringLiteral("0F8B1A52-3C1E-4C1D-9A3E-2B7F5D6E8A90"));
        QCOMPARE(item.kind, KnowledgeItem::Kind::url);
        // A JSON null counts the same as a missing key, which is why "summary" is absent from the
        // encoded text too.
        QVERIFY(!item.summary);
        QCOMPARE(item.pageCount, std::optional<qint64>(3));
        QCOMPARE(item.addedAt, 1700000000.0 - 978307200.0);
        // Written back: required keys first, absent ones left out, the date in seconds since 2001.
        QCOMPARE(Json::encode(item.encode()),
                 QByteArray(R"({"id":"0F8B1A52-3C1E-4C1D-9A3E-2B7F5D6E8A90","kind":"url","title":"T","addedAt":721692800,"url":"https:\/\/a.example\/","pageCount":3})"));

        // Returns a callable instead of decoding at once; the trailing () at each use runs it
        // inside the macro, where the exception can be caught.
        const auto bad = [](const char *text) {
            return [text] { (void)KnowledgeItem::decode(Json::parseOrThrow(QByteArray(text)), KnowledgeItem::DateRule::knowledgeTimestamp); };
        };
        // Each of these four inputs breaks one thing only: an unknown kind, a date given as text,
        // an id that is no UUID, a missing title.
        QVERIFY_THROWS_EXCEPTION(Json::DecodingError, bad(R"({"id":"0f8b1a52-3c1e-4c1d-9a3e-2b7f5d6e8a90","kind":"link","title":"T","addedAt":1})")());
        QVERIFY_THROWS_EXCEPTION(Json::DecodingError, bad(R"({"id":"0f8b1a52-3c1e-4c1d-9a3e-2b7f5d6e8a90","kind":"url","title":"T","addedAt":"2024"})")());
        QVERIFY_THROWS_EXCEPTION(Json::DecodingError, bad(R"({"id":"not-a-uuid","kind":"url","title":"T","addedAt":1})")());
        QVERIFY_THROWS_EXCEPTION(Json::DecodingError, bad(R"({"id":"0f8b1a52-3c1e-4c1d-9a3e-2b7f5d6e8a90","kind":"url","addedAt":1})")());
    }

    void serverStates()
    {
        // Ids are trimmed and lower-cased before they become keys, so "  ABC " and "abc" meet in
        // one entry. The blank id and the bare 7 are dropped, which leaves two entries out of
        // five.
        const auto statuses = KnowledgeItemStatus::parseItemsResponse(QByteArray(R"({"items":[)"
            R"({"id":"  ABC ","enabled":true,"index":{"status":"ready","chars":120.9}},)"
            R"({"id":"   ","enabled":false},)"
            R"({"id":"def","enabled":"yes","index":{"status":"indexing","chars":"5"}},)"
            R"({"id":"abc","enabled":false},)"
            R"(7]})"));
        QVERIFY(statuses);
        QCOMPARE(statuses->size(), 2);
        // The later "abc" replaces the earlier one as a whole; its ready state and count are not
        // merged in.
        QCOMPARE(statuses->value(QStringLiteral("abc")), (KnowledgeItemStatus{false, std::nullopt, std::nullopt}));
        // Fields of the wrong type or with an unknown status are left unset one by one, but the
        // entry itself stays.
        QCOMPARE(statuses->value(QStringLiteral("def")), KnowledgeItemStatus{});
        const auto ready = KnowledgeItemStatus::parseItem(Json::parseOrThrow(QByteArray(R"({"id":"x","index":{"status":"ready","chars":120.9}})")));
        // The fractional count is cut, not rounded: 120.9 gives 120.
        QCOMPARE(ready->second, (KnowledgeItemStatus{std::nullopt, KnowledgeItemStatus::IndexStatus::ready, 120}));
        // An empty list is a valid answer with no entries, unlike the two inputs below, which give
        // no map at all.
        QCOMPARE(KnowledgeItemStatus::parseItemsResponse(QByteArray(R"({"items":[]})"))->size(), 0);
        QVERIFY(!KnowledgeItemStatus::parseItemsResponse(QByteArray("nope")));
        QVERIFY(!KnowledgeItemStatus::parseItemsResponse(QByteArray(R"({"items":{}})")));
        QCOMPARE(KnowledgeItemStatus::parseItemResponse(QByteArray(R"({"item":{"id":"a","enabled":true}})")),
                 std::optional<KnowledgeItemStatus>(KnowledgeItemStatus{true, std::nullopt, std::nullopt}));
        QVERIFY(!KnowledgeItemStatus::parseItemResponse(QByteArray(R"({"item":{}})")));
    }

    void failureTexts_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("message");
        const QString busy = QStringLiteral("Busy, try again");
        QTest::newRow("Chinese message") << QByteArray(R"({"error":{"message":"条目不存在"}})") << QString() << QStringLiteral("条目不存在");
        QTest::newRow("flat message beside an error code") << QByteArray(R"({"error":"gone","message":"已删除"})") << QString() << QStringLiteral("已删除");
        // With no language given, a Latin message is not shown, while the Chinese ones above are.
        QTest::newRow("Latin without language") << QByteArray(R"({"error":{"message":"Not found"}})") << QString() << busy;
        QTest::newRow("Latin with language") << QByteArray(R"({"error":{"message":"Not found"}})") << QStringLiteral("en") << QStringLiteral("Not found");
        QTest::newRow("empty message") << QByteArray(R"({"error":{"message":""}})") << QStringLiteral("en") << busy;
        // The server's text equals a key of the string table, so its translation is expected, not
        // the Chinese original.
        QTest::newRow("the busy text itself") << QByteArray(R"({"message":"现在使用的人比较多，请稍等几秒再试"})") << QString() << busy;
        QTest::newRow("not JSON") << QByteArray("oops") << QString() << busy;
    }
    void failureTexts()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, lang);
        TestHelpers::L10nScope english({{QStringLiteral("en"), QStringLiteral(R"("现在使用的人比较多，请稍等几秒再试" = "Busy, try again";)" "\n"
                                                                                    R"("网络异常,请稍后再试" = "Network error";)")}}, {QStringLiteral("en")}, AppLanguage::english);
        // A null lang column stands for no language at all. QTEST compares the result with the
        // "message" column of the current row.
        QTEST(KnowledgeRequestFailure::message(body, lang.isNull() ? std::nullopt : std::optional<QString>(lang)), "message");
        QCOMPARE(KnowledgeRequestFailure::networkMessage(NetworkRetryPolicy::Failure::timedOut), QStringLiteral("Busy, try again"));
        QCOMPARE(KnowledgeRequestFailure::networkMessage(NetworkRetryPolicy::Failure::connectFailed), QStringLiteral("Network error"));
    }
};

// The moc output included below has to come after the class, since it defines the meta-object code
// that Q_OBJECT declares.
VELOR_TEST(KnowledgeRecordsTest)
#include "KnowledgeRecordsTest.moc"
