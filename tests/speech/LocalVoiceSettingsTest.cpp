// The local voice settings: the offline locale, the short offline dictation allowance, the live
// caption switch and the per-account history hints key, each read afresh from what is stored; the
// allowance and the switch only for a locale the device recognises.
#include "account/SessionTokenStore.h"
#include "network/SessionKeychain.h"
#include "speech/LocalVoice.h"

#include "platform/preferences/Preferences.h"

#include "fakes/FakeKeychain.h"
#include "support/L10nScope.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <memory>

namespace {

// "-": nothing stored; "s:<text>": a string; "b:true" / "b:false": a Boolean.
void store(Preferences &defaults, const QString &key, const QString &encoded)
{
    // "-" matches neither prefix and leaves the key unset, whereas "s:" stores an empty string.
    // The two cases stay distinct for the tests that tell missing from empty.
    if (encoded.startsWith(QLatin1String("s:")))
        defaults.setValue(key, encoded.mid(2));
    else if (encoded.startsWith(QLatin1String("b:")))
        defaults.setValue(key, encoded.mid(2) == QLatin1String("true"));
}

// A device with a model for en-US only.
bool englishOnly(const QString &locale)
{
    // The comparison is exact, so "en-us" has no model on this device.
    return locale == QLatin1String("en-US");
}

} // namespace

// Each test puts the interface language, the stored preferences and, where needed, the account's
// entitlements in place, then asks `LocalVoice` for its answer. The device is a callback from
// locale to yes or no, so no real speech model is involved.
class LocalVoiceSettingsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Preferences> m_defaults;

private slots:
    // Qt Test runs this before every data row as well as every test function, so a value stored by
    // one row can't reach the next.
    void init() { m_defaults = Preferences::inMemory(); }

    // The stored text acts only as a switch: any non-empty string turns the locale on, and the
    // interface language decides which one it is. That is why "s:zh-CN" under a Japanese interface
    // gives ja-JP, and "s:x" under a Simplified Chinese one gives zh-CN.
    void offlineLocale_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected"); // "-": none
        QTest::newRow("Japanese UI: ja-JP whatever is stored") << AppLanguage::japanese << "s:zh-CN" << "ja-JP";
        QTest::newRow("English UI") << AppLanguage::english << "s:on" << "en-US";
        QTest::newRow("Simplified Chinese UI") << AppLanguage::simplifiedChinese << "s:x" << "zh-CN";
        QTest::newRow("empty text") << AppLanguage::english << "s:" << "-";
        QTest::newRow("nothing stored") << AppLanguage::english << "-" << "-";
        QTest::newRow("a Boolean is no text") << AppLanguage::english << "b:true" << "-";
    }
    void offlineLocale()
    {
        QFETCH(AppLanguage, language);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        TestHelpers::L10nScope ui(language);
        store(*m_defaults, QStringLiteral("mac.voice.offlineLocale"), stored);
        // A missing locale is turned into "-", the table's mark for none, so one comparison serves
        // both outcomes.
        QCOMPARE(LocalVoice::offlineLocale(*m_defaults).value_or(QStringLiteral("-")), expected);
    }

    // The accepted durations run from 1 to 60,000 ms, both ends included. The locale that follows
    // from the interface must be in the account's list, at any position: the 1 ms row has en-US
    // second.
    void shortOfflineDictation_data()
    {
        QTest::addColumn<QStringList>("locales");
        QTest::addColumn<qint64>("maxDurationMs");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("60,000 ms accepted") << QStringList{"en-US"} << qint64(60'000) << true;
        QTest::newRow("1 ms accepted") << QStringList{"zh-CN", "en-US"} << qint64(1) << true;
        QTest::newRow("60,001 ms refused") << QStringList{"en-US"} << qint64(60'001) << false;
        QTest::newRow("0 refused") << QStringList{"en-US"} << qint64(0) << false;
        QTest::newRow("negative refused") << QStringList{"en-US"} << qint64(-1) << false;
        // The English interface asks for en-US, which this list lacks, so the valid 5,000 ms
        // doesn't help.
        QTest::newRow("zh-CN only, English UI") << QStringList{"zh-CN"} << qint64(5'000) << false;
        QTest::newRow("locale compared exactly") << QStringList{"en-us"} << qint64(5'000) << false;
    }
    void shortOfflineDictation()
    {
        QFETCH(QStringList, locales);
        QFETCH(qint64, maxDurationMs);
        QFETCH(bool, allowed);
        TestHelpers::L10nScope ui(AppLanguage::english);
        Entitlements entitlements;
        entitlements.shortOfflineDictation = Entitlements::ShortOfflineDictation{locales, maxDurationMs};
        const auto policy = LocalVoice::shortOfflineDictation(englishOnly, entitlements);
        QCOMPARE(policy.has_value(), allowed);
        // The policy is dereferenced only in rows that expect one. It must carry the locale that
        // matched and the account's duration unchanged.
        if (allowed)
            QCOMPARE(*policy, (LocalVoice::ShortPolicy{QStringLiteral("en-US"), maxDurationMs}));
        // Without a model for the locale, entitlements or an allowance: nothing.
        QCOMPARE(LocalVoice::shortOfflineDictation([](const QString &) { return false; }, entitlements), std::nullopt);
        // Missing entitlements and entitlements without an allowance are separate inputs, and both
        // must give no policy.
        QCOMPARE(LocalVoice::shortOfflineDictation(englishOnly, std::nullopt), std::nullopt);
        QCOMPARE(LocalVoice::shortOfflineDictation(englishOnly, Entitlements{}), std::nullopt);
    }

    // The account's fixture for a Chinese interface, on a device without a Chinese model (and the
    // caption switch on there): both are ignored, and each says so once however often it is asked.
    void ignoredWithoutAModel()
    {
        TestHelpers::L10nScope ui(AppLanguage::traditionalChinese); // zh-TW: asked by no other test here
        TestHelpers::LogCapture logs;
        Entitlements entitlements;
        entitlements.shortOfflineDictation = Entitlements::ShortOfflineDictation{{QStringLiteral("zh-TW")}, 30000};
        store(*m_defaults, QStringLiteral("mac.voice.liveCaptions"), QStringLiteral("b:true"));
        QStringList asked;
        // Records each question before answering it, so the test can count how often the device
        // was consulted and for which locale.
        const auto device = [&](const QString &locale) {
            asked << locale;
            return englishOnly(locale);
        };
        for (int round = 0; round < 3; ++round) {
            QCOMPARE(LocalVoice::shortOfflineDictation(device, entitlements), std::nullopt);
            QVERIFY(!LocalVoice::liveCaptionsEnabled(device, entitlements, *m_defaults));
        }
        // Three rounds of two calls make six questions. The device is asked afresh every time,
        // even though the log below holds one line per setting.
        QCOMPARE(asked, QStringList(6, QStringLiteral("zh-TW")));
        // The lines follow the order of the calls in the first round; the two later rounds must
        // add nothing.
        QCOMPARE(logs.tagged(QStringLiteral("MAC-LOCAL-VOICE")),
                 (QStringList{QStringLiteral("MAC-LOCAL-VOICE shortOfflineDictation ignored locale=zh-TW reason=noModel"),
                              QStringLiteral("MAC-LOCAL-VOICE liveCaptions ignored locale=zh-TW reason=noModel")}));
    }

    // Captions need a stored Boolean true, and the account's feature can only take them away:
    // unlisted leaves them on, "off" turns them off, and "on" doesn't make up for a missing or
    // non-Boolean value.
    void liveCaptionsEnabled_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("feature"); // the account's voiceLiveCaptions switch; "-": not listed
        QTest::addColumn<bool>("enabled");
        QTest::newRow("on") << "b:true" << "-" << true;
        QTest::newRow("off") << "b:false" << "-" << false;
        QTest::newRow("nothing stored") << "-" << "on" << false;
        QTest::newRow("the string \"true\" is no Boolean") << "s:true" << "on" << false;
        QTest::newRow("the account's feature off") << "b:true" << "off" << false;
    }
    void liveCaptionsEnabled()
    {
        QFETCH(QString, stored);
        QFETCH(QString, feature);
        QFETCH(bool, enabled);
        store(*m_defaults, QStringLiteral("mac.voice.liveCaptions"), stored);
        Entitlements entitlements;
        // For "-" the features stay as default-constructed, which is how a row describes an
        // account that doesn't mention the switch.
        if (feature != QLatin1String("-"))
            entitlements.features = std::map<QString, QString>{{QStringLiteral("voiceLiveCaptions"), feature}};
        TestHelpers::L10nScope ui(AppLanguage::english);
        QCOMPARE(LocalVoice::liveCaptionsEnabled(englishOnly, entitlements, *m_defaults), enabled);
        // Repeats the row on a device without any model, where even the "on" row must come out
        // false.
        QCOMPARE(LocalVoice::liveCaptionsEnabled([](const QString &) { return false; }, entitlements, *m_defaults), false);
    }

    // The history hints key is the signed-in account's; signed out there is none, whatever is
    // stored under the keys of earlier accounts.
    void historyHints_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("stored"); // under the account's key
        QTest::addColumn<bool>("hasKey");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("signed out") << false << "b:true" << false << false;
        QTest::newRow("signed in, switch on") << true << "b:true" << true << true;
        QTest::newRow("signed in, switch off") << true << "b:false" << true << false;
        QTest::newRow("signed in, nothing stored") << true << "-" << true << false;
        QTest::newRow("signed in, the string \"true\"") << true << "s:true" << true << false;
    }
    // The key is derived from the token directly, so a value can be stored under it even in the
    // signed-out row. That row then shows that a stored true isn't enough without a session.
    void historyHints()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, stored);
        QFETCH(bool, hasKey);
        QFETCH(bool, enabled);
        // Set up before anything touches the session token, so that the saved record and the
        // lookups below use the fake keychain.
        FakeKeychainScope keychain;
        const QString token = QStringLiteral("session-token");
        const QString key = LocalVoice::historyHintsKey(token);
        QVERIFY(key.startsWith(QLatin1String("dictation.historyHints.")));
        QVERIFY(!key.contains(token)); // the token itself never names a preference
        store(*m_defaults, key, stored);
        if (signedIn) {
            StoredToken record;
            record.token = token;
            record.expiresAt = 4'000'000'000.0;
            // The calls without a token below find the account through this saved record, so it
            // has to be written before them.
            SessionKeychain::lockedSave(record, SessionTokenStore::current());
        }
        // Having a key depends on being signed in alone, while the second call also needs a
        // Boolean true stored under it. With nothing stored, a signed-in account therefore has a
        // key but gets none from the second call.
        QCOMPARE(LocalVoice::historyHintsKey(), hasKey ? std::optional(key) : std::nullopt);
        QCOMPARE(LocalVoice::historyHintsKeyIfEnabled(*m_defaults), enabled ? std::optional(key) : std::nullopt);
    }
};

VELOR_TEST(LocalVoiceSettingsTest)

#include "LocalVoiceSettingsTest.moc"
