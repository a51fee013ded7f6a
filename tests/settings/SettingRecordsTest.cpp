/*
 * Checks how setting values, their definitions and the sync records are read from JSON and written
 * back. Many tests feed short literal texts to a decoder and compare the result with an object
 * built by hand; others call the objects directly. Methods ending in _data supply rows, and Qt
 * Test runs the method of the same name once for each row. The tests share no members, so their
 * order does not matter. What they pin down above all is which damaged input is dropped, which is
 * replaced by a default and which throws.
 */
#include "settings/SettingDefinition.h"
#include "settings/SettingsServerList.h"
#include "settings/SettingsSyncLedgerStore.h"
#include "settings/SettingsSyncTransportError.h"
#include "settings/ShortSHA256Hex.h"

#include "platform/preferences/Preferences.h"

#include "support/TestRegistry.h"

#include <QtTest>

Q_DECLARE_METATYPE(std::optional<SettingValue>)

namespace {

Json::Value json(const char *text)
{
    return Json::parseOrThrow(QByteArray(text));
}

SettingValue str(const char *text)
{
    return SettingValue::string(QString::fromUtf8(text));
}

SettingValue strings(const QStringList &items)
{
    return SettingValue::list(items);
}

} // namespace

// The synchronised values, the registry and the records exchanged with the backend and stored in
// the ledger.
class SettingRecordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void settingValueDecoding_data();
    void settingValueDecoding();
    void settingValueEqualityAndHash();
    void registryOrderAndDefaults();
    void accepts_data();
    void accepts();
    void serverListDecodesItemByItem();
    void serverListWithoutItems();
    void pushResultReadsArraysWhole();
    void mutationBody();
    void transportErrorFromStatus_data();
    void transportErrorFromStatus();
    void ledgerStore();
    void recordPush();
    void shortDigest();
};

// An empty optional marks JSON that is no setting value: a fraction, an object, null, or an array
// holding anything but strings. An empty array still counts as a string list, and a digit in
// quotes stays a string.
void SettingRecordsTest::settingValueDecoding_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<std::optional<SettingValue>>("expected");
    QTest::newRow("true") << QByteArray("true") << std::optional(SettingValue::boolean(true));
    QTest::newRow("integer") << QByteArray("3") << std::optional(SettingValue::integer(3));
    QTest::newRow("negative") << QByteArray("-12") << std::optional(SettingValue::integer(-12));
    QTest::newRow("string of a digit") << QByteArray("\"3\"") << std::optional(str("3"));
    QTest::newRow("empty array") << QByteArray("[]") << std::optional(strings({}));
    QTest::newRow("strings") << QByteArray(R"(["en","ja"])") << std::optional(strings({"en", "ja"}));
    QTest::newRow("numbers") << QByteArray("[1,2]") << std::optional<SettingValue>();
    QTest::newRow("mixed array") << QByteArray(R"(["a",1])") << std::optional<SettingValue>();
    QTest::newRow("fraction") << QByteArray("1.5") << std::optional<SettingValue>();
    QTest::newRow("object") << QByteArray(R"({"a":1})") << std::optional<SettingValue>();
    QTest::newRow("null") << QByteArray("null") << std::optional<SettingValue>();
}

// Runs both decoders on each row. They differ in how they refuse: fromJson returns an empty
// optional, while decode throws. A supported value must also come back equal after being written
// as text and parsed again.
void SettingRecordsTest::settingValueDecoding()
{
    QFETCH(QByteArray, text);
    QFETCH(std::optional<SettingValue>, expected);
    const Json::Value value = Json::parseOrThrow(text);
    QCOMPARE(SettingValue::fromJson(value), expected);
    if (expected) {
        QCOMPARE(SettingValue::decode(value), *expected);
        // Encoding writes the bare value back.
        QCOMPARE(SettingValue::fromJson(Json::parseOrThrow(expected->toJsonText())), expected);
    } else {
        try {
            (void)SettingValue::decode(value);
            QFAIL("an unsupported value decoded");
        } catch (const Json::DecodingError &error) {
            QCOMPARE(error.kind(), Json::DecodingError::Kind::dataCorrupted);
            // path() holds the message itself here, not a location inside the JSON.
            QCOMPARE(QString::fromStdString(error.path()), QStringLiteral("unsupported setting value"));
        }
    }
}

// The type is part of a value's identity, so true, 1 and the text 1 all differ. Lists compare in
// order, so the same items in another order are a different value.
void SettingRecordsTest::settingValueEqualityAndHash()
{
    QVERIFY(SettingValue::boolean(true) != SettingValue::integer(1));
    QVERIFY(str("1") != SettingValue::integer(1));
    QVERIFY(strings({"a", "b"}) != strings({"b", "a"}));
    QCOMPARE(qHash(strings({"a", "b"})), qHash(strings({"a", "b"})));
    // Hash functions may in general let unequal values collide. This asks for more: a hash built
    // from the number alone, with true counted as 1, would fail.
    QVERIFY(qHash(SettingValue::boolean(true)) != qHash(SettingValue::integer(1)));
    // Given text, decode returns an empty optional for malformed JSON; given a parsed JSON value
    // it cannot use, as in settingValueDecoding, it throws.
    QCOMPARE(SettingValue::decode(QStringLiteral("not json")), std::nullopt);
    // The encoder writes a slash as \/, which JSON parsers read back as a plain slash. Code
    // comparing encoded bytes has to expect the longer form.
    QCOMPARE(str("a/b").toJsonText(), QByteArray(R"("a\/b")"));
}

// Fixes the registry's size and order. Index 25 is the twenty-sixth entry, so a definition
// inserted ahead of it moves keyboard.candidateFontSize to 26 and fails the test even after the
// count is raised to 39.
void SettingRecordsTest::registryOrderAndDefaults()
{
    const QList<SettingDefinition> &all = SettingDefinition::all();
    QCOMPARE(all.size(), 38);
    QCOMPARE(all.first().id, QStringLiteral("app.uiLanguage"));
    QCOMPARE(all.at(25).id, QStringLiteral("keyboard.candidateFontSize"));
    QCOMPARE(all.last().id, QStringLiteral("desktop.muteWhileDictating"));
    QSet<QString> ids;
    QStringList onMac;
    for (const SettingDefinition &definition : all) {
        QVERIFY2(!ids.contains(definition.id), qPrintable(definition.id));
        ids.insert(definition.id);
        // Every default decodes to a value of its own type.
        QVERIFY2(SettingValue::decode(definition.defaultJSON), qPrintable(definition.id));
        QVERIFY2(definition.accepts(definition.defaultValue()), qPrintable(definition.id));
        if (definition.platforms.contains(QStringLiteral("mac")))
            onMac << definition.id;
    }
    // This comparison is ordered, and SettingsAdaptersTest expects the desktop adapters in the
    // same order as these registry entries.
    QCOMPARE(onMac, (QStringList{"app.uiLanguage", "translate.desktopTarget", "dictation.cjkLatinSpace",
                                 "dictation.joiner", "dictation.noPunctuation", "history.retention",
                                 "desktop.interactionSounds", "desktop.muteWhileDictating"}));
    QCOMPARE(SettingDefinition::named(QStringLiteral("no.such.setting")), std::nullopt);

    const auto keyboards = SettingDefinition::named(QStringLiteral("keyboard.list"));
    QCOMPARE(keyboards->defaultJSON, QStringLiteral(R"(["voice","chinese","english"])"));
    QCOMPARE(keyboards->apply, QStringLiteral("filterAvailableKeyboards"));
    QCOMPARE(SettingDefinition::named(QStringLiteral("translate.favorites"))->defaultValue(), strings({"en"}));
    QCOMPARE(SettingDefinition::named(QStringLiteral("keyboard.candidateFontSize"))->defaultValue(), SettingValue::integer(18));
    QCOMPARE(SettingDefinition::named(QStringLiteral("history.retention"))->apply, QStringLiteral("confirmBeforeShrink"));
    QCOMPARE(SettingDefinition::named(QStringLiteral("keyboard.soulButton"))->feature, QStringLiteral("voiceSoulShortcutToggle"));
    QCOMPARE(SettingDefinition::named(QStringLiteral("translate.desktopTarget"))->values.size(), 29);
    QCOMPARE(settingValueTypeName(SettingValueType::stringList), QStringLiteral("stringList"));

    // A default that does not decode falls back by type.
    SettingDefinition broken{QStringLiteral("x"), SettingValueType::enumeration, QStringLiteral("nope")};
    // The text nope is not JSON, so the enumeration falls back to its first listed value, b. Once
    // the type becomes integer, the same text falls back to min, 4.
    broken.values = QStringList{QStringLiteral("b"), QStringLiteral("c")};
    QCOMPARE(broken.defaultValue(), str("b"));
    broken.type = SettingValueType::integer;
    broken.min = 4;
    QCOMPARE(broken.defaultValue(), SettingValue::integer(4));
}

// Rows sit on both sides of each limit: sizes 16 and 22 pass while 15 and 23 do not, and three
// favourites pass while four do not. The type must match as well; text and integers are not
// converted to fit.
void SettingRecordsTest::accepts_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<SettingValue>("value");
    QTest::addColumn<bool>("accepted");
    const QString fontSize = QStringLiteral("keyboard.candidateFontSize");
    QTest::newRow("font 16") << fontSize << SettingValue::integer(16) << true;
    QTest::newRow("font 22") << fontSize << SettingValue::integer(22) << true;
    QTest::newRow("font 15") << fontSize << SettingValue::integer(15) << false;
    QTest::newRow("font 23") << fontSize << SettingValue::integer(23) << false;
    QTest::newRow("font as text") << fontSize << str("18") << false;
    const QString favorites = QStringLiteral("translate.favorites");
    QTest::newRow("favorites empty") << favorites << strings({}) << true;
    QTest::newRow("favorites three") << favorites << strings({"en", "ja", "fr"}) << true;
    QTest::newRow("favorites four") << favorites << strings({"en", "ja", "fr", "de"}) << false;
    QTest::newRow("favorites repeated") << favorites << strings({"en", "en"}) << false;
    QTest::newRow("favorites auto") << favorites << strings({"auto"}) << false;
    const QString retention = QStringLiteral("history.retention");
    QTest::newRow("retention days7") << retention << str("days7") << true;
    QTest::newRow("retention Days7") << retention << str("Days7") << false;
    QTest::newRow("retention days14") << retention << str("days14") << false;
    const QString keyboards = QStringLiteral("keyboard.list");
    // This setting has no fixed set of names and takes more than three entries, but a repeated
    // name is still refused.
    QTest::newRow("keyboards any") << keyboards << strings({"x", "y", "z", "w"}) << true;
    QTest::newRow("keyboards empty") << keyboards << strings({}) << true;
    QTest::newRow("keyboards repeated") << keyboards << strings({"x", "x"}) << false;
    QTest::newRow("ui system") << QStringLiteral("app.uiLanguage") << str("system") << true;
    QTest::newRow("ui zh-CN") << QStringLiteral("app.uiLanguage") << str("zh-CN") << false;
    QTest::newRow("bool as text") << QStringLiteral("dictation.joiner") << str("true") << false;
    QTest::newRow("bool as integer") << QStringLiteral("dictation.joiner") << SettingValue::integer(1) << false;
    QTest::newRow("bool") << QStringLiteral("dictation.joiner") << SettingValue::boolean(false) << true;
    QTest::newRow("enum as integer") << QStringLiteral("keyboard.sayItSide") << SettingValue::integer(0) << false;
}

void SettingRecordsTest::accepts()
{
    QFETCH(QString, id);
    QFETCH(SettingValue, value);
    QFETCH(bool, accepted);
    const auto definition = SettingDefinition::named(id);
    // QVERIFY leaves the method on failure, so an unknown id is reported here and not dereferenced
    // below.
    QVERIFY(definition);
    QCOMPARE(definition->accepts(value), accepted);
}

// Six items go in and five come out: the one without a key is dropped, which puts a at index 1. An
// item whose value cannot be used stays in the list with a marker, so its key is still known.
void SettingRecordsTest::serverListDecodesItemByItem()
{
    const SettingsServerList list = SettingsServerList::decode(json(R"({"rev":7,"items":[
        {"key":"dictation.joiner","value":true},
        {"value":false},
        {"key":"a","value":{"x":1}},
        {"key":"b","value":null},
        {"key":"c"},
        {"key":"d","value":["x","y"],"rev":4,"updatedAt":1700000000.5}
    ]})"));
    QCOMPARE(list.rev, 7);
    QCOMPARE(list.items.size(), 5);
    using Wire = SettingsServerItem::WireValue;
    QCOMPARE(list.items.at(0).key, QStringLiteral("dictation.joiner"));
    QCOMPARE(list.items.at(0).value, Wire::of(SettingValue::boolean(true)));
    QCOMPARE(list.items.at(1).value, Wire::unsupported());
    QCOMPARE(list.items.at(2).value, Wire::nullValue());
    // A missing value is marked unsupported, like the object above; an explicit null gets a marker
    // of its own.
    QCOMPARE(list.items.at(3).value, Wire::unsupported());
    QCOMPARE(list.items.at(4), (SettingsServerItem{QStringLiteral("d"), Wire::of(strings({"x", "y"})), 4, 1700000000.5}));
    QCOMPARE(list.items.at(0).rev, std::nullopt);

    // Revisions and times of the wrong kind are absent; the item stays.
    const auto item = SettingsServerItem::decode(json(R"({"key":"k","value":1,"rev":"4","updatedAt":"now"})"));
    QCOMPARE(item.rev, std::nullopt);
    QCOMPARE(item.updatedAt, std::nullopt);
}

// An object with missing or wrongly typed members decodes to the default list, and the text 3 is
// not converted to a revision. A top-level array or text that is not JSON throws instead.
void SettingRecordsTest::serverListWithoutItems()
{
    QCOMPARE(SettingsServerList::decode(json(R"({"rev":"3","items":"none"})")), SettingsServerList{});
    QCOMPARE(SettingsServerList::decode(json("{}")), SettingsServerList{});
    QVERIFY_THROWS_EXCEPTION(Json::DecodingError, (void)SettingsServerList::decode(json("[]")));
    QVERIFY_THROWS_EXCEPTION(Json::DecodingError, (void)SettingsServerList::decode(QByteArray("<html>")));
}

// Unlike the items of a server list, these arrays stand or fall whole. The second applied entry
// has no key, so a is lost with it, while rev and rejected are still read.
void SettingRecordsTest::pushResultReadsArraysWhole()
{
    const SettingsPushResult result = SettingsPushResult::decode(json(R"({"rev":9,
        "applied":[{"key":"a","rev":8},{"rev":9}],
        "rejected":[{"key":"b","reason":"invalid"}]})"));
    QCOMPARE(result.rev, 9);
    QVERIFY(result.applied.isEmpty());
    QCOMPARE(result.rejected, (QList<SettingsPushResult::Rejected>{{QStringLiteral("b"), QStringLiteral("invalid")}}));

    // An applied entry needs no revision, which the unscripted push answer of
    // ScriptedSettingsBackend relies on. A rev of the wrong kind becomes 0.
    const SettingsPushResult partial = SettingsPushResult::decode(json(R"({"rev":"x","applied":[{"key":"a"}]})"));
    QCOMPARE(partial.rev, 0);
    QCOMPARE(partial.appliedKeys(), QStringList{QStringLiteral("a")});
    QVERIFY(partial.rejected.isEmpty());
}

void SettingRecordsTest::mutationBody()
{
    const SettingsMutation mutation = SettingsMutation::make(
        {{QStringLiteral("dictation.joiner"), SettingValue::boolean(false)}, {QStringLiteral("translate.desktopTarget"), str("ja")}});
    // Thirty-six characters fit a UUID without braces: 32 hex digits and four hyphens. Another
    // call to make gets a different one, even for an empty change list.
    QCOMPARE(mutation.mutationId.size(), 36);
    QCOMPARE(mutation.mutationId, mutation.mutationId.toUpper());
    QVERIFY(mutation.mutationId != SettingsMutation::make({}).mutationId);
    const Json::Value body = json(mutation.toJsonText().constData());
    QCOMPARE(body.size(), 2u);
    QCOMPARE(body["changes"], json(R"([{"key":"dictation.joiner","value":false},{"key":"translate.desktopTarget","value":"ja"}])"));
    QCOMPARE(SettingsMutation::decode(body), mutation);
    // A change without a value makes the whole mutation throw, where a server item would only be
    // marked.
    QVERIFY_THROWS_EXCEPTION(Json::DecodingError, (void)SettingsMutation::decode(json(R"({"mutationId":"x","changes":[{"key":"a"}]})")));
}

// The place of the error code depends on the status: 400 reads a plain string in error, 403 reads
// error.code. With the shapes swapped the code is not found, and the general error for that status
// results.
void SettingRecordsTest::transportErrorFromStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    QTest::newRow("400 conflict") << 400 << QByteArray(R"({"error":"mutation_conflict"})") << "mutationConflict";
    QTest::newRow("400 code") << 400 << QByteArray(R"({"error":"too_many"})") << R"(badRequest("too_many"))";
    QTest::newRow("400 empty") << 400 << QByteArray() << R"(badRequest("bad_request"))";
    QTest::newRow("400 nested") << 400 << QByteArray(R"({"error":{"code":"mutation_conflict"}})")
                                << R"(badRequest("bad_request"))";
    QTest::newRow("401") << 401 << QByteArray(R"({"error":"x"})") << "unauthorized";
    QTest::newRow("403 feature off") << 403 << QByteArray(R"({"error":{"code":"feature_off"}})") << "featureOff";
    QTest::newRow("403 other") << 403 << QByteArray(R"({"error":{"code":"banned"}})") << R"(failed("HTTP 403"))";
    QTest::newRow("403 flat") << 403 << QByteArray(R"({"error":"feature_off"})") << R"(failed("HTTP 403"))";
    QTest::newRow("503") << 503 << QByteArray("busy") << R"(failed("HTTP 503"))";
}

void SettingRecordsTest::transportErrorFromStatus()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    const SettingsSyncTransportError error = SettingsSyncTransportError::from(status, body);
    QCOMPARE(error.description(), expected);
    QCOMPARE(QString::fromUtf8(error.what()), expected);
}

void SettingRecordsTest::ledgerStore()
{
    auto preferences = Preferences::inMemory();
    const SettingsSyncLedgerStore store(preferences.get());
    QCOMPARE(store.load(), SettingsSyncLedger{});

    const auto loads = [&](const char *data) {
        preferences->setValue(SettingsSyncLedgerStore::kKey, QByteArray(data));
        return store.load();
    };
    QCOMPARE(loads(R"({"base":{}})"), SettingsSyncLedger{});
    // Without base the whole ledger is refused. Had this text been accepted, its account abc would
    // make the result differ from an empty ledger.
    QCOMPARE(loads(R"({"account":"abc"})"), SettingsSyncLedger{});
    QCOMPARE(loads("not json"), SettingsSyncLedger{});
    QCOMPARE(loads(R"({"base":{},"account":7})"), SettingsSyncLedger{});
    QCOMPARE(loads(R"({"base":{"a":1.5}})"), SettingsSyncLedger{});
    preferences->setValue(SettingsSyncLedgerStore::kKey, QStringLiteral(R"({"base":{"a":true}})"));
    QCOMPARE(store.load(), SettingsSyncLedger{}); // a string is not data

    SettingsSyncLedger ledger;
    ledger.account = QStringLiteral("ba7816bf8f01cfea");
    ledger.base.emplace(QStringLiteral("dictation.joiner"), SettingValue::boolean(false));
    ledger.base.emplace(QStringLiteral("translate.desktopTarget"), str("ja"));
    ledger.rev = 12;
    ledger.pending = SettingsMutation::make({{QStringLiteral("dictation.joiner"), SettingValue::boolean(false)}});
    store.save(ledger);
    QCOMPARE(store.load(), ledger);
    const Json::Value stored = Json::parseOrThrow(*preferences->dataValue(SettingsSyncLedgerStore::kKey));
    QCOMPARE(stored["base"], json(R"({"dictation.joiner":false,"translate.desktopTarget":"ja"})"));

    // Optional members are left out when absent.
    store.save(SettingsSyncLedger{});
    // base is written even when empty, since load refuses a ledger that lacks it.
    QCOMPARE(Json::parseOrThrow(*preferences->dataValue(SettingsSyncLedgerStore::kKey)), json(R"({"base":{}})"));

    // No domain: nothing read, nothing written.
    const SettingsSyncLedgerStore nowhere(nullptr);
    nowhere.save(ledger);
    QCOMPARE(nowhere.load(), SettingsSyncLedger{});
}

// An applied change and a rejected one both enter the base with the pushed value, so a becomes 1
// and b becomes 2. The answer does not mention c, which keeps its 30. Since the ids match, the
// pending mutation is cleared.
void SettingRecordsTest::recordPush()
{
    const QList<SettingsMutation::Change> changes{{QStringLiteral("a"), SettingValue::integer(1)},
                                                  {QStringLiteral("b"), SettingValue::integer(2)},
                                                  {QStringLiteral("c"), SettingValue::integer(3)}};
    SettingsPushResult result;
    result.rev = 10;
    result.applied = {{QStringLiteral("a"), 10}};
    result.rejected = {{QStringLiteral("b"), QStringLiteral("invalid")}};

    SettingsSyncLedger ledger;
    ledger.base.emplace(QStringLiteral("c"), SettingValue::integer(30));
    ledger.rev = 12;
    ledger.pending = SettingsMutation{QStringLiteral("M1"), changes};
    ledger.recordPush(QStringLiteral("M1"), changes, result);
    QCOMPARE(ledger.base.at(QStringLiteral("a")), SettingValue::integer(1));
    QCOMPARE(ledger.base.at(QStringLiteral("b")), SettingValue::integer(2));
    QCOMPARE(ledger.base.at(QStringLiteral("c")), SettingValue::integer(30));
    QCOMPARE(ledger.pending, std::nullopt);
    // The answer's revision 10 is lower than 12 and does not replace it; the second ledger has no
    // revision set and takes 10.
    QCOMPARE(ledger.rev, 12);

    // An answer to M1 must not clear M2, which would lose a mutation that has not been answered.
    SettingsSyncLedger other;
    other.pending = SettingsMutation{QStringLiteral("M2"), changes};
    other.recordPush(QStringLiteral("M1"), changes, result);
    QVERIFY(other.pending);
    QCOMPARE(other.rev, 10);
}

// The digest is the first 16 of SHA-256's 64 hex digits, in lower case, which is its first eight
// bytes.
void SettingRecordsTest::shortDigest()
{
    QCOMPARE(shortSHA256Hex(QStringLiteral("abc")), QStringLiteral("ba7816bf8f01cfea"));
    QCOMPARE(shortSHA256Hex(QString()), QStringLiteral("e3b0c44298fc1c14"));
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{16}$"));
    for (const QString &text : {QStringLiteral("velor-user:42"), QString::fromUtf8("账号")})
        QVERIFY(hex.match(shortSHA256Hex(text)).hasMatch());
}

VELOR_TEST(SettingRecordsTest)
#include "SettingRecordsTest.moc"
