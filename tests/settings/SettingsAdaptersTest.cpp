/*
 * Checks the adapters that carry eight desktop settings between the sync engine and the stored
 * preferences. The tests work from both ends: they write through an adapter and look at the
 * preference, or plant a raw preference and read through the adapter. init gives every test new
 * in-memory preferences and adapters, so nothing stored by one test reaches the next. A reading
 * pairs the value with a flag that tells a usable stored value from a default.
 */
#include "settings/SettingsKeys.h"
#include "settings/SettingsAdapters.h"
#include "settings/SettingDefinition.h"

#include "platform/preferences/Preferences.h"

#include "support/TestRegistry.h"

#include <QtTest>

namespace {

SettingValue str(const char *text)
{
    return SettingValue::string(QString::fromUtf8(text));
}

} // namespace

using Reading = SettingsLocalAdapter::Reading;

// QCOMPARE prints mismatches through toString and frees the text with delete[], so it must be
// allocated by qstrdup.
char *toString(const Reading &reading)
{
    return qstrdup(QStringLiteral("%1%2").arg(QString::fromUtf8(reading.value.toJsonText()),
                                              reading.isExplicit ? QStringLiteral(" (explicit)") : QString())
                       .toUtf8()
                       .constData());
}

// The eight desktop settings as the sync engine reaches them.
class SettingsAdaptersTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Preferences> m_defaults;
    QList<AppLanguage> m_languages;
    QList<SettingsLocalAdapter> m_adapters;

    // The reference points into m_adapters and holds until init replaces the list. qFatal does not
    // return, so no value is needed after the loop.
    const SettingsLocalAdapter &adapter(const char *id)
    {
        for (const SettingsLocalAdapter &candidate : m_adapters) {
            if (candidate.id == QLatin1String(id))
                return candidate;
        }
        qFatal("no adapter %s", id);
    }

private Q_SLOTS:
    // Qt Test calls this before each test method and data row. The preferences come first because
    // the adapters are bound to that object; the language list goes in as a callback, so
    // interfaceLanguage can extend it later.
    void init()
    {
        m_defaults = Preferences::inMemory();
        m_languages = {AppLanguage::simplifiedChinese, AppLanguage::english};
        m_adapters = makeMacSettingsAdapters(*m_defaults, [this] { return m_languages; });
    }

    void theEightDesktopSettings()
    {
        QStringList ids;
        QStringList registryIds;
        for (const SettingsLocalAdapter &each : m_adapters) {
            ids << each.id;
            QVERIFY(!each.implicitWhenUnset);
            // What is read when nothing is stored is the registry's default.
            const Reading reading = each.read();
            QVERIFY(!reading.isExplicit);
            QCOMPARE(reading.value, SettingDefinition::named(each.id)->defaultValue());
        }
        for (const SettingDefinition &definition : SettingDefinition::all()) {
            if (definition.platforms.contains(QStringLiteral("mac")))
                registryIds << definition.id;
        }
        QCOMPARE(ids, registryIds);
        // Nine keys for eight settings: the translation target is stored under two, as
        // translationTarget shows.
        QCOMPARE(macSettingsAdapterKeys().size(), 9);
    }

    void interfaceLanguage()
    {
        const SettingsLocalAdapter &language = adapter("app.uiLanguage");
        // write stores ja although acceptsHere refuses it further down while only Chinese and
        // English are listed. The two are separate, so a caller that cares about availability has
        // to ask first.
        language.write(str("ja"));
        QCOMPARE(m_defaults->stringValue(QStringLiteral("velor.ui.language")), QStringLiteral("ja"));
        QCOMPARE(language.read(), (Reading{str("ja"), true}));
        // The system choice is stored as no key at all, so reading it back does not count as
        // explicit. A value of the wrong type, next, writes nothing.
        language.write(str("system"));
        QVERIFY(!m_defaults->contains(QStringLiteral("velor.ui.language")));
        language.write(SettingValue::integer(3));
        QVERIFY(!m_defaults->contains(QStringLiteral("velor.ui.language")));

        m_defaults->setValue(QStringLiteral("velor.ui.language"), QStringLiteral("fr"));
        QCOMPARE(language.read(), (Reading{str("system"), false}));

        // Only languages this build has texts for; asked afresh each time.
        QVERIFY(language.acceptsHere(str("system")));
        QVERIFY(language.acceptsHere(str("zh-Hans")));
        QVERIFY(language.acceptsHere(str("en")));
        QVERIFY(!language.acceptsHere(str("ja")));
        QVERIFY(!language.acceptsHere(str("zh-CN")));
        QVERIFY(!language.acceptsHere(SettingValue::boolean(true)));
        m_languages << AppLanguage::japanese;
        QVERIFY(language.acceptsHere(str("ja")));
    }

    // The target lives under two keys. Reading prefers the ask-context key, so fr wins over ko,
    // and uses the other when it is absent; writing sets both. An unknown code such as xx leaves
    // the stored target as it was.
    void translationTarget()
    {
        const SettingsLocalAdapter &target = adapter("translate.desktopTarget");
        m_defaults->setValue(SettingsKeys::kTranslationTargetKey, QStringLiteral("ko"));
        QCOMPARE(target.read(), (Reading{str("ko"), true}));
        QVERIFY(!m_defaults->contains(SettingsKeys::kAskContextTranslationTargetKey)); // no repair
        m_defaults->setValue(SettingsKeys::kAskContextTranslationTargetKey, QStringLiteral("fr"));
        QCOMPARE(target.read(), (Reading{str("fr"), true}));

        target.write(str("auto"));
        QCOMPARE(m_defaults->stringValue(SettingsKeys::kTranslationTargetKey), QStringLiteral("auto"));
        QCOMPARE(m_defaults->stringValue(SettingsKeys::kAskContextTranslationTargetKey), QStringLiteral("auto"));
        target.write(str("xx"));
        QCOMPARE(m_defaults->stringValue(SettingsKeys::kTranslationTargetKey), QStringLiteral("auto"));
        QVERIFY(!target.acceptsHere(str("xx")));
        QVERIFY(target.acceptsHere(str("nb")));
        QVERIFY(!target.acceptsHere(SettingValue::list({QStringLiteral("en")})));
    }

    void booleans()
    {
        const SettingsLocalAdapter &joiner = adapter("dictation.joiner");
        // Text is not taken for a boolean: the true read below is the default, as the missing
        // explicit flag shows.
        m_defaults->setValue(SettingsKeys::kDictationJoinerKey, QStringLiteral("true"));
        QCOMPARE(joiner.read(), (Reading{SettingValue::boolean(true), false}));
        joiner.write(SettingValue::boolean(false));
        QCOMPARE(m_defaults->boolValue(SettingsKeys::kDictationJoinerKey), false);
        QCOMPARE(joiner.read(), (Reading{SettingValue::boolean(false), true}));
        joiner.write(str("true"));
        QCOMPARE(m_defaults->boolValue(SettingsKeys::kDictationJoinerKey), false);
        QCOMPARE(adapter("dictation.noPunctuation").read(), (Reading{SettingValue::boolean(false), false}));
        adapter("desktop.muteWhileDictating").write(SettingValue::boolean(false));
        QVERIFY(!SettingsKeys::muteWhileDictating(*m_defaults));
    }

    void historyRetention()
    {
        const SettingsLocalAdapter &retention = adapter("history.retention");
        retention.write(str("days30"));
        QCOMPARE(m_defaults->stringValue(QStringLiteral("velor.history.retention")), QStringLiteral("days30"));
        // Unknown names are ignored on writing, with case counting, so days30 stays. Planted
        // directly, an unknown name reads as the default forever.
        retention.write(str("days14"));
        retention.write(str("Days7"));
        QCOMPARE(retention.read(), (Reading{str("days30"), true}));
        QVERIFY(retention.acceptsHere(str("off")));
        QVERIFY(!retention.acceptsHere(str("days14")));
        m_defaults->setValue(QStringLiteral("velor.history.retention"), QStringLiteral("weekly"));
        QCOMPARE(retention.read(), (Reading{str("forever"), false}));
    }

    // Confirmation is asked when the incoming limit is tighter, as from 30 days to 7. As the
    // current value, both forever and off count as looser than 30 days, and moving to either does
    // not ask.
    void retentionConfirmation_data()
    {
        QTest::addColumn<SettingValue>("current");
        QTest::addColumn<SettingValue>("incoming");
        QTest::addColumn<bool>("asks");
        QTest::newRow("forever to days30") << str("forever") << str("days30") << true;
        QTest::newRow("forever to days7") << str("forever") << str("days7") << true;
        QTest::newRow("off to days30") << str("off") << str("days30") << true;
        QTest::newRow("days30 to days7") << str("days30") << str("days7") << true;
        QTest::newRow("days7 to days30") << str("days7") << str("days30") << false;
        QTest::newRow("days30 to days30") << str("days30") << str("days30") << false;
        QTest::newRow("days7 to forever") << str("days7") << str("forever") << false;
        QTest::newRow("days30 to off") << str("days30") << str("off") << false;
        QTest::newRow("forever to off") << str("forever") << str("off") << false;
        // A current value that is no string still asks before a limit is set; an incoming one that
        // is no string does not ask.
        QTest::newRow("not a string to days7") << SettingValue::integer(7) << str("days7") << true;
        QTest::newRow("to something else") << str("forever") << SettingValue::integer(7) << false;
    }

    void retentionConfirmation()
    {
        QFETCH(SettingValue, current);
        QFETCH(SettingValue, incoming);
        QFETCH(bool, asks);
        QCOMPARE(adapter("history.retention").needsConfirm(current, incoming), asks);
        // No other setting ever asks.
        QVERIFY(!adapter("dictation.joiner").needsConfirm(current, incoming));
    }
};

VELOR_TEST(SettingsAdaptersTest)
#include "SettingsAdaptersTest.moc"
