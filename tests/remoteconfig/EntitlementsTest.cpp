/*
 * Checks how the entitlements record is read from JSON and how the state of a server feature
 * follows from it. Reading is lenient: a field of the wrong kind becomes absent while its
 * neighbours stay, and a broken nested record is dropped as a whole. A feature's state comes from
 * the features map first, for historySync then from two older-style flags, and last from a
 * default. The tests parse literal JSON texts, so a typo in one throws instead of passing as an
 * empty record.
 */
#include "remoteconfig/Entitlements.h"

#include "support/TestRegistry.h"

#include <QtTest>

namespace {

Entitlements decode(const char *text)
{
    return Entitlements::decode(Json::parseOrThrow(QByteArray(text)));
}

// Wraps the record in an optional, so equality() compares through the operators of std::optional.
std::optional<Entitlements> record(const char *text)
{
    return decode(text);
}

} // namespace

class EntitlementsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void featureKeysAndDefaults();
    void fieldsAreReadOneByOne();
    void nestedRecords();
    void featureState_data();
    void featureState();
    void equality();
};

void EntitlementsTest::featureKeysAndDefaults()
{
    // The loop below casts 0 to 58 to ServerFeature, so the enum has to stay without gaps. A new
    // feature needs this number raised.
    QCOMPARE(kServerFeatureCount, 59);
    QCOMPARE(serverFeatureKey(ServerFeature::spaceHoldToTalk), QStringLiteral("spaceHoldToTalk"));
    QCOMPARE(serverFeatureKey(ServerFeature::assistantComposeBox), QStringLiteral("assistantComposeBox"));
    QStringList offByDefault;
    for (int i = 0; i < kServerFeatureCount; ++i) {
        const auto feature = ServerFeature(i);
        // Going to the key and back must give the same feature, so two features that shared one
        // key would fail here.
        QCOMPARE(serverFeatureFromKey(serverFeatureKey(feature)), std::optional<ServerFeature>(feature));
        if (defaultServerFeatureState(feature) == ServerFeatureState::off)
            offByDefault << serverFeatureKey(feature);
    }
    // The names are collected in enum order, so moving one of these features within the enum
    // changes the expected list too.
    QCOMPARE(offByDefault, (QStringList{QStringLiteral("cloudContinuation"), QStringLiteral("smartCorrection"),
                                        QStringLiteral("keyboardSkinGenerate"), QStringLiteral("textCardHideLogo"),
                                        QStringLiteral("keyboardCaptureVoiceProcessing"), QStringLiteral("offlineDictation")}));
    // Keys are matched by exact case: "voiceAgent" is a feature, "VoiceAgent" is not.
    QCOMPARE(serverFeatureFromKey(QStringLiteral("VoiceAgent")), std::nullopt);
}

void EntitlementsTest::fieldsAreReadOneByOne()
{
    // One record mixes good and bad fields to show that they do not affect each other. Text "100",
    // the fraction 90.5, the number 1 for a bool and null all read as absent, and the unknown key
    // is skipped.
    const Entitlements entitlements = decode(R"({
        "clipboardMaxItems":"100","phraseMaxItems":200,"recordingMaxSeconds":90.5,"memoryMaxItems":30.0,
        "historySync":1,"historySyncAvailable":true,"customSoulMaxItems":null,"somethingNew":{"a":1},
        "deviceDictationLocales":["zh-CN","en-US"],"textCardMaxChars":-3})");
    QCOMPARE(entitlements.clipboardMaxItems, std::nullopt);
    QCOMPARE(entitlements.phraseMaxItems, std::optional<qint64>(200));
    QCOMPARE(entitlements.recordingMaxSeconds, std::nullopt);
    // 30.0 has no fraction, so it counts as a whole number.
    QCOMPARE(entitlements.memoryMaxItems, std::optional<qint64>(30));
    QCOMPARE(entitlements.historySync, std::nullopt);
    QCOMPARE(entitlements.historySyncAvailable, std::optional<bool>(true));
    QCOMPARE(entitlements.customSoulMaxItems, std::nullopt);
    QCOMPARE(entitlements.deviceDictationLocales, std::optional<QStringList>({QStringLiteral("zh-CN"), QStringLiteral("en-US")}));
    // Reading does not check ranges; a negative limit comes through unchanged.
    QCOMPARE(entitlements.textCardMaxChars, std::optional<qint64>(-3));

    // JSON that is not an object gives a record with no fields set.
    QCOMPARE(decode(R"("unlimited")"), Entitlements{});
    QCOMPARE(decode("42"), Entitlements{});
    // A list is taken whole or not at all: the 5 drops "zh-CN" with it.
    QCOMPARE(decode(R"({"deviceDictationLocales":["zh-CN",5]})").deviceDictationLocales, std::nullopt);
}

void EntitlementsTest::nestedRecords()
{
    const Entitlements full = decode(R"({
        "shortOfflineDictation":{"locales":["zh-CN"],"maxDurationMs":30000},
        "voiceFocus":{"revision":3,"pack":{"version":"1.2","sha256":"ab","bytes":1024,"url":"https://x/p","modelEpoch":2},
                      "tuning":{"gate":{"threshold":0.5,"floor":-3}},"retiredModelEpochs":[1]}})");
    // QVERIFY leaves the test function on failure, so the dereference after it is not reached with
    // an empty optional.
    QVERIFY(full.shortOfflineDictation);
    QCOMPARE(full.shortOfflineDictation->maxDurationMs, 30000);
    QVERIFY(full.voiceFocus);
    QCOMPARE(full.voiceFocus->revision, 3);
    QCOMPARE(full.voiceFocus->pack->url, QStringLiteral("https://x/p"));
    // Tuning is a map of named groups, each mapping names to doubles; the integer -3 is read as
    // -3.0.
    QCOMPARE(full.voiceFocus->tuning->at(QStringLiteral("gate")).at(QStringLiteral("floor")), -3.0);
    QCOMPARE(full.voiceFocus->retiredModelEpochs, std::optional<std::vector<qint64>>({1}));

    // The revision is enough for a voiceFocus. A null pack and a missing tuning both read as
    // absent.
    const Entitlements revisionOnly = decode(R"({"voiceFocus":{"revision":1,"pack":null}})");
    QVERIFY(revisionOnly.voiceFocus);
    QCOMPARE(revisionOnly.voiceFocus->pack, std::nullopt);
    QCOMPARE(revisionOnly.voiceFocus->tuning, std::nullopt);

    // A nested record that does not decode is absent; the rest of the record stands.
    const char *const broken[] = {
        R"({"phraseMaxItems":5,"shortOfflineDictation":{"locales":["zh-CN"]}})",
        R"({"phraseMaxItems":5,"voiceFocus":{"revision":1,"pack":{"version":"1","sha256":"a","bytes":1,"modelEpoch":1}}})",
        R"({"phraseMaxItems":5,"voiceFocus":{"pack":{"version":"1","sha256":"a","bytes":1,"url":"u","modelEpoch":1}}})",
        R"({"phraseMaxItems":5,"voiceFocus":{"revision":1,"tuning":{"gate":{"threshold":"high"}}}})",
        R"({"phraseMaxItems":5,"voiceFocus":{"revision":1,"tuning":{"gate":true}}})",
        R"({"phraseMaxItems":5,"voiceFocus":{"revision":1,"retiredModelEpochs":[1,2.5]}})",
        R"({"phraseMaxItems":5,"voiceFocus":{"revision":"1"}})",
    };
    // The causes, in order: no maxDurationMs, a pack without url, no revision, text as a tuning
    // value, a group that is no object, a fraction among the epochs, a revision as text. A fault
    // deep inside, as in the pack, removes the whole voiceFocus and not just that part.
    for (const char *text : broken) {
        const Entitlements entitlements = decode(text);
        QVERIFY2(!entitlements.shortOfflineDictation && !entitlements.voiceFocus, text);
        QCOMPARE(entitlements.phraseMaxItems, std::optional<qint64>(5));
    }
}

void EntitlementsTest::featureState_data()
{
    QTest::addColumn<QString>("record"); // empty: no record at all
    QTest::addColumn<QString>("feature");
    QTest::addColumn<QString>("expected");
    auto row = [](const char *tag, const char *record, const char *feature, const char *expected) {
        QTest::newRow(tag) << QString::fromUtf8(record) << QString::fromLatin1(feature) << QString::fromLatin1(expected);
    };
    row("no record, default on", "", "voiceAgent", "on");
    row("no record, default off", "", "offlineDictation", "off");
    // historySync differs from a plain default: it is off without a record, but on for a record
    // that says nothing about it.
    row("no record, history sync", "", "historySync", "off");
    row("empty record, history sync", "{}", "historySync", "on");
    row("map switches off", R"({"features":{"voiceAgent":"off"}})", "voiceAgent", "off");
    row("map switches a default-off on", R"({"features":{"offlineDictation":"on"}})", "offlineDictation", "on");
    // "Off" is not a known state, so the feature's default, on, applies.
    row("letter case not recognised", R"({"features":{"voiceAgent":"Off"}})", "voiceAgent", "on");
    // The map is read whole or not at all: the true beside it also discards the valid "off" for
    // voiceAgent.
    row("one non-string drops the map", R"({"features":{"voiceAgent":"off","sayIt":true}})", "voiceAgent", "on");
    // Either flag set to true switches historySync on. With none true, a single false is enough to
    // switch it off.
    row("historySync false alone", R"({"historySync":false})", "historySync", "off");
    row("historySyncAvailable false alone", R"({"historySyncAvailable":false})", "historySync", "off");
    row("historySync true", R"({"historySync":true,"historySyncAvailable":false})", "historySync", "on");
    row("available true", R"({"historySync":false,"historySyncAvailable":true})", "historySync", "on");
    row("the map beats the flags", R"({"historySync":false,"features":{"historySync":"on"}})", "historySync", "on");
    row("the map beats the flags, off", R"({"historySync":true,"features":{"historySync":"off"}})", "historySync", "off");
    // An unknown value in the map is passed over and the flags decide, here false and therefore
    // off.
    row("unknown value in the map", R"({"historySync":false,"features":{"historySync":"maybe"}})", "historySync", "off");
}

void EntitlementsTest::featureState()
{
    QFETCH(QString, record);
    QFETCH(QString, feature);
    QFETCH(QString, expected);
    // Empty text is no JSON and would make the parser throw, so it stands for the missing record.
    // The fetched variable hides the helper function record() here.
    const std::optional<Entitlements> entitlements = record.isEmpty()
        ? std::nullopt
        : std::optional<Entitlements>(Entitlements::decode(Json::parseOrThrow(record.toUtf8())));
    const auto which = serverFeatureFromKey(feature);
    // A misspelt feature name in a row fails here instead of dereferencing an empty optional.
    QVERIFY(which);
    QCOMPARE(serverFeatureStateRawValue(Entitlements::featureState(*which, entitlements)), expected);
}

void EntitlementsTest::equality()
{
    // Order does not matter among the keys of a map, but it does in a list of locales. Tuning
    // values compare as numbers, so 1 equals 1.0, and a set field differs from an absent one.
    QCOMPARE(record(R"({"features":{"a":"on","b":"off"}})"), record(R"({"features":{"b":"off","a":"on"}})"));
    QVERIFY(record(R"({"deviceDictationLocales":["a","b"]})") != record(R"({"deviceDictationLocales":["b","a"]})"));
    QCOMPARE(record(R"({"voiceFocus":{"revision":1,"tuning":{"g":{"x":1}}}})"),
             record(R"({"voiceFocus":{"revision":1,"tuning":{"g":{"x":1.0}}}})"));
    QVERIFY(record(R"({"phraseMaxItems":1})") != record("{}"));
}

VELOR_TEST(EntitlementsTest)
#include "EntitlementsTest.moc"
