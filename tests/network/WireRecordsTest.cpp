/*
 * Decodes small JSON texts into the records exchanged with the backend and checks which inputs are
 * refused, which fall back to defaults and which values come out. Strict records go through a
 * table of decoders keyed by name, so one data-driven test covers them all, while the quota
 * snapshot and the flags have tests of their own for their lenient reading. The remaining tests
 * cover encoding, date parsing and the error bodies, where an unusable body gives an empty result
 * instead of an exception. Apart from the decoder table, which does not change, the tests share no
 * state.
 */
#include "network/BackendErrorPayload.h"
#include "network/CalendarCreateEvent.h"
#include "network/DailyUsageBucket.h"
#include "network/InternetDateTime.h"
#include "network/InviteSnapshot.h"
#include "network/MergePreview.h"
#include "network/QuotaSnapshot.h"
#include "network/ServerPhrase.h"
#include "network/SessionTokenResponse.h"
#include "network/Skill.h"
#include "network/UserMemory.h"
#include "network/UserStats.h"
#include "network/Variant.h"
#include "network/WireFlag.h"

#include "fakes/FakeTime.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <functional>
#include <map>

// Needed for the two date columns of internetDateTime_data, where an empty optional stands for a
// refused text.
Q_DECLARE_METATYPE(std::optional<QDateTime>)

namespace {

// Every strictly read record, by name: decodes one JSON text, throwing on failure.
const std::map<QString, std::function<void(const Json::Value &)>> &decoders()
{
    // Built on the first call and kept for the later ones. The decoded records are thrown away
    // because only whether decode throws matters here; decodedValues looks at the contents.
    static const std::map<QString, std::function<void(const Json::Value &)>> table = {
        {QStringLiteral("CalendarCreateEvent"), [](const Json::Value &j) { (void)CalendarCreateEvent::decode(j); }},
        {QStringLiteral("Variant"), [](const Json::Value &j) { (void)Variant::decode(j); }},
        {QStringLiteral("SessionTokenResponse"), [](const Json::Value &j) { (void)SessionTokenResponse::decode(j); }},
        {QStringLiteral("MergePreview"), [](const Json::Value &j) { (void)MergePreview::decode(j); }},
        {QStringLiteral("UserStats"), [](const Json::Value &j) { (void)UserStats::decode(j); }},
        {QStringLiteral("DailyUsageBucket"), [](const Json::Value &j) { (void)DailyUsageBucket::decode(j); }},
        {QStringLiteral("InviteSnapshot"), [](const Json::Value &j) { (void)InviteSnapshot::decode(j); }},
        {QStringLiteral("UserMemory"), [](const Json::Value &j) { (void)UserMemory::decode(j); }},
        {QStringLiteral("ServerPhrase"), [](const Json::Value &j) { (void)ServerPhrase::decode(j); }},
        {QStringLiteral("Skill"), [](const Json::Value &j) { (void)Skill::decode(j); }},
    };
    return table;
}

// For literals inside the tests. Text that does not parse throws out of the calling test, so a
// typing error in a literal is not mistaken for a decoded value.
Json::Value json(const char *text)
{
    return Json::parseOrThrow(QByteArray(text));
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

class WireRecordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A missing required key, a mistyped value or one bad list element fails the decoding; keys a
    // record does not know are ignored.
    void strictDecoding_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        // Converts the literals to the exact column types, QString and QByteArray. QTest matches
        // the type of each streamed value against its column at run time, so a bare const char *
        // would not fit.
        auto row = [](const char *tag, const char *record, const char *text, bool decodes) {
            QTest::newRow(tag) << QString::fromLatin1(record) << QByteArray(text) << decodes;
        };
        row("event minimal", "CalendarCreateEvent", R"({"title":"t","start":"2026-03-01T09:00:00+08:00","end":"2026-03-01T10:00:00+08:00"})", true);
        // The start and end are only "s" and "e" here and still decode, so this record takes them
        // as plain text and leaves the dates unchecked.
        row("event full + unknown", "CalendarCreateEvent", R"({"title":"t","start":"s","end":"e","allDay":true,"location":"l","notes":"n","color":"red"})", true);
        row("event null optionals", "CalendarCreateEvent", R"({"title":"t","start":"s","end":"e","allDay":null,"location":null})", true);
        row("event without end", "CalendarCreateEvent", R"({"title":"t","start":"s"})", false);
        // A number does not pass for a boolean in a strict record, unlike in WireFlag, where 1
        // counts as true.
        row("event allDay as 1", "CalendarCreateEvent", R"({"title":"t","start":"s","end":"e","allDay":1})", false);
        row("event title a number", "CalendarCreateEvent", R"({"title":5,"start":"s","end":"e"})", false);
        // An empty label is enough: the key has to be there with a string, but the string may have
        // no characters. The next two rows show that a missing key and a null are both refused.
        row("variant", "Variant", R"({"label":"","text":"x"})", true);
        row("variant without label", "Variant", R"({"text":"x"})", false);
        row("variant null text", "Variant", R"({"label":"a","text":null})", false);
        row("session", "SessionTokenResponse", R"({"sessionToken":"t","expiresAt":1767225600.5,"email":"a@b.c"})", true);
        row("session integer expiry", "SessionTokenResponse", R"({"sessionToken":"t","expiresAt":1767225600})", true);
        row("session expiry as text", "SessionTokenResponse", R"({"sessionToken":"t","expiresAt":"1767225600"})", false);
        row("session phone a number", "SessionTokenResponse", R"({"sessionToken":"t","expiresAt":1,"phone":138})", false);
        row("merge preview", "MergePreview", R"({"memories":3,"dictionaryTerms":0,"phrases":12,"souls":1})", true);
        row("merge preview missing phrases", "MergePreview", R"({"memories":3,"dictionaryTerms":0})", false);
        // A count of 3.5 fails the record; it is neither rounded nor cut to 3.
        row("merge preview fraction", "MergePreview", R"({"memories":3.5,"dictionaryTerms":0,"phrases":1})", false);
        row("stats", "UserStats", R"({"totalDictateSeconds":1,"totalCharsAllTime":2,"secondsSavedAllTime":3,"averageCharsPerMinute":4,"dictateCount":5})", true);
        row("stats missing count", "UserStats", R"({"totalDictateSeconds":1,"totalCharsAllTime":2,"secondsSavedAllTime":3,"averageCharsPerMinute":4})", false);
        row("bucket", "DailyUsageBucket", R"({"date":"2026-03-01","total":7})", true);
        row("bucket total as text", "DailyUsageBucket", R"({"date":"2026-03-01","total":"7"})", false);
        row("invites", "InviteSnapshot", R"({"shareTextTemplate":"{code}","codes":[{"code":"A","status":"unused"}],"rewards":{"x":1}})", true);
        row("invites null template", "InviteSnapshot", R"({"shareTextTemplate":null,"codes":[]})", true);
        row("invites without codes", "InviteSnapshot", R"({"shareTextTemplate":"x"})", false);
        // The first code is complete, but the second lacks its status. The whole snapshot is
        // refused, not shortened to the one good code.
        row("invites one bad code", "InviteSnapshot", R"({"codes":[{"code":"A","status":"used"},{"code":"B"}]})", false);
        row("invites claimedAt as text", "InviteSnapshot", R"({"codes":[{"code":"A","status":"used","claimedAt":"1"}]})", false);
        // This createdAt is far above the largest 32-bit integer, 2147483647, so the field needs
        // 64 bits.
        row("memory", "UserMemory", R"({"id":1,"content":"likes tea","createdAt":1767225600000})", true);
        row("memory without createdAt", "UserMemory", R"({"id":1,"content":"c"})", false);
        row("memory id as text", "UserMemory", R"({"id":"1","content":"c","createdAt":1})", false);
        row("phrase", "ServerPhrase", R"({"name":"addr","body":"1 Main St","id":9})", true);
        row("phrase without body", "ServerPhrase", R"({"name":"addr"})", false);
        // An owner that is null and one that is absent, as in the next row, both decode. Being
        // optional does not loosen the type: the number 7 as owner fails further down.
        row("skill built-in", "Skill", R"({"id":1,"ownerUid":null,"name":"n","description":"d","body":"b","enabled":true,"sortOrder":0,"createdAt":5})", true);
        row("skill absent owner", "Skill", R"({"id":1,"name":"n","description":"d","body":"b","enabled":false,"sortOrder":0,"createdAt":5})", true);
        row("skill own", "Skill", R"({"id":1,"ownerUid":"u1","name":"n","description":"d","body":"b","enabled":true,"sortOrder":3,"createdAt":5})", true);
        row("skill owner a number", "Skill", R"({"id":1,"ownerUid":7,"name":"n","description":"d","body":"b","enabled":true,"sortOrder":0,"createdAt":5})", false);
        row("skill enabled as 1", "Skill", R"({"id":1,"name":"n","description":"d","body":"b","enabled":1,"sortOrder":0,"createdAt":5})", false);
        row("skill without sortOrder", "Skill", R"({"id":1,"name":"n","description":"d","body":"b","enabled":true,"createdAt":5})", false);
        // The array holds the right key names as elements, yet it has no keys, so it cannot stand
        // in for an object.
        row("not an object", "Variant", R"(["label","text"])", false);
    }

    void strictDecoding()
    {
        QFETCH(QString, record);
        // The fetched variable hides the json() helper within this function, which is why the
        // parser is called directly below.
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        bool decoded = true;
        try {
            // A record name missing from the table makes at() throw std::out_of_range. The catch
            // below does not take that, so a misspelt name cannot pass as a refused record.
            decoders().at(record)(Json::parseOrThrow(json));
        } catch (const Json::DecodingError &) {
            decoded = false;
        }
        QCOMPARE(decoded, decodes);
    }

    void decodedValues()
    {
        const Skill skill = Skill::decode(json(R"({"id":4,"ownerUid":null,"name":"Mail","description":"d","body":"b","enabled":true,"sortOrder":2,"createdAt":1767225600})"));
        QCOMPARE(skill.id, 4);
        QCOMPARE(skill.ownerUid, std::nullopt);
        QCOMPARE(skill.name, QStringLiteral("Mail"));
        QVERIFY(skill.enabled);
        QCOMPARE(skill.sortOrder, 2);

        const InviteSnapshot invites = InviteSnapshot::decode(json(R"({"codes":[{"code":"A1","status":"activated","claimedAt":10,"activatedAt":null}]})"));
        QCOMPARE(invites.shareTextTemplate, std::nullopt);
        // The size is checked before first() is used, because first() must not be called on an
        // empty list. A failed QCOMPARE returns from the test.
        QCOMPARE(invites.codes.size(), 1);
        QCOMPARE(invites.codes.first().claimedAt, std::optional<qint64>(10));
        // A null time comes out as no value, not as 0, so it stays distinct from a real time such
        // as the 10 above.
        QCOMPARE(invites.codes.first().activatedAt, std::nullopt);

        const CalendarCreateEvent event = CalendarCreateEvent::decode(json(R"({"title":"Standup","start":"s","end":"e","allDay":false})"));
        // An explicit false is kept apart from an absent allDay, which would be an empty optional.
        QCOMPARE(event.allDay, std::optional<bool>(false));
        QCOMPARE(event.location, std::nullopt);

        const SessionTokenResponse session = SessionTokenResponse::decode(json(R"({"sessionToken":"abc","expiresAt":1767225600.25})"));
        // The quarter second must survive. QCOMPARE compares doubles with a relative tolerance of
        // about 1e-12, which is roughly 0.002 at this size, so losing the 0.25 would still be
        // noticed.
        QCOMPARE(session.expiresAt, 1767225600.25);
        QCOMPARE(session.email, std::nullopt);
    }

    void encodedRecords()
    {
        // Fixes the exact bytes: keys in alphabetical order whatever the order of the fields, the
        // slash written as \/, Chinese text left as UTF-8 and the large time written out in full
        // digits.
        QCOMPARE(Json::encode(UserMemory{7, QStringLiteral("喜欢茶/tea"), 1767225600000}.encode()),
                 QByteArray(R"({"content":"喜欢茶\/tea","createdAt":1767225600000,"id":7})"));
        const UserMemory memory{7, QStringLiteral("c"), 1};
        QCOMPARE(UserMemory::decode(memory.encode()), memory);
        // An empty body is still written as "", since decoding refuses a phrase that has no body.
        QCOMPARE(Json::encode(ServerPhrase{QStringLiteral("addr"), QString()}.encode()), QByteArray(R"({"body":"","name":"addr"})"));
    }

    void wireFlag_data()
    {
        // True and the number 1, also written as 1.0, give true. Other numbers are not treated as
        // truthy, and strings, null and arrays give false without an exception.
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("false") << QByteArray("false") << false;
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("1.0") << QByteArray("1.0") << true;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("2") << QByteArray("2") << false;
        QTest::newRow("-1") << QByteArray("-1") << false;
        QTest::newRow("0.5") << QByteArray("0.5") << false;
        QTest::newRow("1.5") << QByteArray("1.5") << false;
        QTest::newRow("string true") << QByteArray("\"true\"") << false;
        QTest::newRow("string 1") << QByteArray("\"1\"") << false;
        QTest::newRow("null") << QByteArray("null") << false;
        QTest::newRow("array") << QByteArray("[1]") << false;
    }

    void wireFlag()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, expected);
        QCOMPARE(WireFlag::decode(Json::parseOrThrow(value)), expected);
        // Wraps the same value in an object, so 1.0 becomes {"notEdit":1.0}, and expects the
        // lookup by key to agree with the direct decoding. A missing key, tested next, counts as
        // false.
        QCOMPARE(WireFlag::read(Json::parseOrThrow("{\"notEdit\":" + value + "}"), "notEdit"), expected);
        QCOMPARE(WireFlag::read(json("{}"), "notEdit"), false);
    }

    // One odd field never costs the others, least of all the entitlements.
    void quotaSnapshotIsLenient()
    {
        const QuotaSnapshot full = QuotaSnapshot::decode(json(R"({
            "daily":{"used":-5,"limit":0},"weekly":{"used":1200,"limit":50000},"unlimited":true,
            "displayName":"Zoë","loginChannels":{"apple":true,"email":"z@example.com","google":false},
            "oauthEmail":"z@gmail.com","entitlements":{"knowledgeMaxItems":50},"voiceTurns":3})"));
        // The negative use is kept as sent, not raised to 0. The extra parentheses keep the macro
        // from splitting its arguments at the comma inside the braces.
        QCOMPARE(full.daily, (QuotaWindow{-5, 0}));
        QCOMPARE(full.weekly, (QuotaWindow{1200, 50000}));
        QVERIFY(full.unlimited);
        QCOMPARE(full.displayName, std::optional<QString>(QStringLiteral("Zoë")));
        QVERIFY(full.loginChannels);
        QCOMPARE(full.loginChannels->apple, std::optional<bool>(true));
        QCOMPARE(full.loginChannels->email, std::optional<QString>(QStringLiteral("z@example.com")));
        // Each channel is optional by itself: phone is missing from the input while its neighbours
        // are filled, and google keeps an explicit false.
        QCOMPARE(full.loginChannels->phone, std::nullopt);
        QCOMPARE(full.loginChannels->google, std::optional<bool>(false));
        QCOMPARE(full.oauthEmail, std::optional<QString>(QStringLiteral("z@gmail.com")));
        QVERIFY(full.entitlements);
        QCOMPARE(full.entitlements->knowledgeMaxItems, std::optional<qint64>(50));

        const QuotaSnapshot odd = QuotaSnapshot::decode(json(R"({
            "daily":"lots","weekly":{"used":"12","limit":100},"unlimited":"yes","displayName":7,
            "loginChannels":[],"entitlements":{"knowledgeMaxItems":50}})"));
        QCOMPARE(odd.daily, (QuotaWindow{0, 0}));
        // Falling back works within a window too. The text "12" is not converted, so used becomes
        // 0, while the valid limit of 100 beside it is kept.
        QCOMPARE(odd.weekly, (QuotaWindow{0, 100}));
        QVERIFY(!odd.unlimited);
        QCOMPARE(odd.displayName, std::nullopt);
        // An array is no channel object, so the result is no channels at all, not a channels value
        // with empty fields.
        QCOMPARE(odd.loginChannels, std::nullopt);
        QVERIFY(odd.entitlements);
        QCOMPARE(odd.entitlements->knowledgeMaxItems, std::optional<qint64>(50));

        const QuotaSnapshot empty = QuotaSnapshot::decode(json("{}"));
        QCOMPARE(empty, QuotaSnapshot{});
        // Null is treated like an absent key and gives no entitlements.
        QCOMPARE(QuotaSnapshot::decode(json(R"({"entitlements":null})")).entitlements, std::nullopt);
        // Any other value is handed to the entitlements decoder, which never fails.
        QCOMPARE(QuotaSnapshot::decode(json(R"({"entitlements":"none"})")).entitlements, std::optional<Entitlements>(Entitlements{}));

        // Lenience covers the fields only. A top level that is not an object still throws, so such
        // a reply is not mistaken for an empty quota.
        QVERIFY_THROWS_EXCEPTION(Json::DecodingError, (void)QuotaSnapshot::decode(json("[]")));
        QVERIFY_THROWS_EXCEPTION(Json::DecodingError, (void)QuotaSnapshot::decode(json("\"quota\"")));
    }

    void quotaSnapshotEquality()
    {
        // The first two texts differ just in key order and must be equal. The third differs from
        // them in the single voiceAgent value, which shows that equality reaches into the nested
        // features.
        const auto a = QuotaSnapshot::decode(json(R"({"entitlements":{"features":{"sayIt":"off","voiceAgent":"on"}}})"));
        const auto b = QuotaSnapshot::decode(json(R"({"entitlements":{"features":{"voiceAgent":"on","sayIt":"off"}}})"));
        const auto c = QuotaSnapshot::decode(json(R"({"entitlements":{"features":{"voiceAgent":"off","sayIt":"off"}}})"));
        QCOMPARE(a, b);
        QVERIFY(!(a == c));
    }

    void internetDateTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QDateTime>>("withFraction");
        QTest::addColumn<std::optional<QDateTime>>("withoutFraction");
        // Both helpers yield the optional type of the columns, because a plain QDateTime or
        // std::nullopt would not match the declared column type.
        const auto none = std::optional<QDateTime>();
        auto at = [](QDateTime dateTime) { return std::optional<QDateTime>(dateTime); };
        QTest::newRow("utc") << QStringLiteral("2026-03-01T08:30:00Z") << at(utc(2026, 3, 1, 8, 30, 0)) << at(utc(2026, 3, 1, 8, 30, 0));
        QTest::newRow("offset") << QStringLiteral("2026-03-01T16:30:00+08:00") << at(utc(2026, 3, 1, 8, 30, 0)) << at(utc(2026, 3, 1, 8, 30, 0));
        // The offset is subtracted to get UTC: 05:00 minus -03:30 is 08:30. This row covers both a
        // negative sign and an offset with minutes.
        QTest::newRow("negative offset") << QStringLiteral("2026-03-01T05:00:00-03:30") << at(utc(2026, 3, 1, 8, 30, 0)) << at(utc(2026, 3, 1, 8, 30, 0));
        QTest::newRow("milliseconds") << QStringLiteral("2026-03-01T08:30:00.250Z") << at(utc(2026, 3, 1, 8, 30, 0, 250)) << none;
        // The digits are a decimal fraction, so .5 means 500 ms and not 5 ms.
        QTest::newRow("one digit") << QStringLiteral("2026-03-01T08:30:00.5Z") << at(utc(2026, 3, 1, 8, 30, 0, 500)) << none;
        // Digits past the third are dropped: .123999 gives 123 ms, where rounding would give 124.
        QTest::newRow("microseconds cut") << QStringLiteral("2026-03-01T08:30:00.123999Z") << at(utc(2026, 3, 1, 8, 30, 0, 123)) << none;
        QTest::newRow("lower-case t and z") << QStringLiteral("2026-03-01t08:30:00z") << at(utc(2026, 3, 1, 8, 30, 0)) << at(utc(2026, 3, 1, 8, 30, 0));
        QTest::newRow("no zone") << QStringLiteral("2026-03-01T08:30:00") << none << none;
        QTest::newRow("no seconds") << QStringLiteral("2026-03-01T08:30Z") << none << none;
        QTest::newRow("date only") << QStringLiteral("2026-03-01") << none << none;
        QTest::newRow("space separator") << QStringLiteral("2026-03-01 08:30:00Z") << none << none;
        QTest::newRow("empty fraction") << QStringLiteral("2026-03-01T08:30:00.Z") << none << none;
        QTest::newRow("offset without colon") << QStringLiteral("2026-03-01T08:30:00+0800") << none << none;
        QTest::newRow("month 13") << QStringLiteral("2026-13-01T08:30:00Z") << none << none;
        // A day the month does not have is refused, not carried over into March.
        QTest::newRow("february 30") << QStringLiteral("2026-02-30T08:30:00Z") << none << none;
        QTest::newRow("hour 24") << QStringLiteral("2026-03-01T24:00:00Z") << none << none;
        QTest::newRow("trailing text") << QStringLiteral("2026-03-01T08:30:00Zx") << none << none;
        QTest::newRow("garbage") << QStringLiteral("soon") << none << none;
    }

    void internetDateTime()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QDateTime>, withFraction);
        QFETCH(std::optional<QDateTime>, withoutFraction);
        // QDateTime equality compares moments in time, so a result in another offset equals its
        // UTC counterpart. The rows therefore do not fix which offset the parsed value carries.
        QCOMPARE(InternetDateTime::parse(text, InternetDateTime::Fraction::optional), withFraction);
        QCOMPARE(InternetDateTime::parse(text, InternetDateTime::Fraction::rejected), withoutFraction);
    }

    void quotaExceeded()
    {
        // The fallback to the current time is checked below by reading the clock a second time,
        // which can match only if the clock stands still between the two readings.
        FakeTimeScope time;
        const auto lang = std::optional<QString>(QStringLiteral("en"));
        const auto parsed = BackendErrorPayload::quotaExceeded(
            R"({"scope":"daily","resetAt":"2026-03-02T00:00:00.000+08:00","message":"Daily limit reached","extra":1})", lang);
        QVERIFY(parsed);
        QCOMPARE(parsed->scope, QStringLiteral("daily"));
        // Midnight of 2 March at +08:00 is 16:00 UTC on 1 March, and the .000 in the text shows
        // that a fraction is accepted here.
        QCOMPARE(parsed->resetAt, utc(2026, 3, 1, 16, 0, 0));
        QCOMPARE(parsed->message, ServerMessage(QStringLiteral("Daily limit reached"), lang));

        const auto unparsable = BackendErrorPayload::quotaExceeded(R"({"scope":"weekly","resetAt":"next week","message":"m"})", std::nullopt);
        QVERIFY(unparsable);
        // A resetAt that is a string but no date does not cost the message: the payload is kept
        // and the time becomes now. A resetAt of another JSON type, as in the number case below,
        // drops the whole payload.
        QCOMPARE(unparsable->resetAt, Clock::shared().now());
        QCOMPARE(unparsable->message.lang, std::nullopt);

        QCOMPARE(BackendErrorPayload::quotaExceeded(R"({"scope":"daily","resetAt":"2026-03-02T00:00:00Z"})", lang), std::nullopt);
        QCOMPARE(BackendErrorPayload::quotaExceeded(R"({"scope":"daily","resetAt":1767225600,"message":"m"})", lang), std::nullopt);
        // A body that is not JSON gives an empty result, so callers need not expect an exception
        // for it.
        QCOMPARE(BackendErrorPayload::quotaExceeded("locked", lang), std::nullopt);
    }

    void gate_data()
    {
        // In rows that are not a gate the limit is only a filler, since gate() compares it solely
        // when a gate came back.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("isGate");
        QTest::addColumn<qint64>("limit");
        QTest::newRow("with limit") << QByteArray(R"({"error":{"code":"knowledge_limit","message":"知识库已满","limit":50}})") << true << qint64(50);
        // A missing limit, like the null in the next row, still gives a gate and reads as 0. A
        // limit of the wrong type, such as the text "50", gives no gate.
        QTest::newRow("without limit") << QByteArray(R"({"error":{"code":"knowledge_limit","message":"full"}})") << true << qint64(0);
        QTest::newRow("null limit") << QByteArray(R"({"error":{"code":"knowledge_limit","message":"full","limit":null}})") << true << qint64(0);
        QTest::newRow("limit as text") << QByteArray(R"({"error":{"code":"knowledge_limit","message":"full","limit":"50"}})") << false << qint64(0);
        QTest::newRow("other code") << QByteArray(R"({"error":{"code":"phrase_limit","message":"full","limit":5}})") << false << qint64(0);
        QTest::newRow("no message") << QByteArray(R"({"error":{"code":"knowledge_limit"}})") << false << qint64(0);
        QTest::newRow("error is a string") << QByteArray(R"({"error":"knowledge_limit"})") << false << qint64(0);
        QTest::newRow("not JSON") << QByteArray("Forbidden") << false << qint64(0);
    }

    void gate()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, isGate);
        QFETCH(qint64, limit);
        const auto gate = BackendErrorPayload::gate(body, QStringLiteral("zh-Hans"));
        QCOMPARE(bool(gate), isGate);
        // Rows with a refused body end here, as an empty optional has no fields to read.
        if (gate) {
            QCOMPARE(gate->kind, BackendErrorPayload::Gate::Kind::knowledgeLimit);
            QCOMPARE(gate->limit, limit);
            QCOMPARE(gate->message.lang, std::optional<QString>(QStringLiteral("zh-Hans")));
        }
    }
};

VELOR_TEST(WireRecordsTest)
#include "WireRecordsTest.moc"
