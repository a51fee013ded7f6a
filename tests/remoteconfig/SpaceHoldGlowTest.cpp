/*
 * Checks how glow settings are decoded from JSON, turned into the motion of one surface, and
 * encoded again. Small helpers parse literal text, decode a value wrapped as the record's motion,
 * or send a config through encoded bytes and back. Table-driven slots take their rows from the
 * matching _data slot, which Qt Test runs first. The tests share no state, so their order does not
 * matter.
 */
#include "remoteconfig/RemoteSpaceHoldGlowConfig.h"

#include "support/TestRegistry.h"

#include <QtTest>

namespace {

Json::Value parse(const QString &text)
{
    return Json::parseOrThrow(text.toUtf8());
}

// Wraps the text as the value of "motion", so it may be any JSON value and not just an object:
// passing "fast" in quotes decodes {"motion":"fast"}.
VoiceGlowMotionConfig motionFrom(const QString &motion)
{
    return RemoteSpaceHoldGlowConfig::decode(parse(QStringLiteral(R"({"motion":%1})").arg(motion))).motion;
}

// Goes through encoded bytes and not just the Json::Value, so the way numbers are written and read
// back is covered too.
RemoteSpaceHoldGlowConfig reencoded(const RemoteSpaceHoldGlowConfig &config)
{
    return RemoteSpaceHoldGlowConfig::decode(Json::parseOrThrow(Json::encode(config.encode())));
}

} // namespace

// The space-hold glow record and the glow motion: lenient fields, 32-bit clamps, surfaces.
class SpaceHoldGlowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyObjectGivesTheDefaults()
    {
        const auto config = RemoteSpaceHoldGlowConfig::decode(parse(QStringLiteral("{}")));
        QCOMPARE(config, RemoteSpaceHoldGlowConfig());
        QCOMPARE(config.motion, VoiceGlowMotionConfig());
        // The comparisons with default-constructed objects would hold whatever the defaults were;
        // these literals pin the actual values, so changing a default must be done here as well.
        QCOMPARE(config.motion.style, QStringLiteral("flow"));
        QCOMPARE(config.motion.look, QStringLiteral("flow"));
        QCOMPARE(config.motion.intensity, QStringLiteral("standard"));
        QCOMPARE(config.motion.duration, 0.6f);
        QCOMPARE(config.motion.refraction, 0.072f);
        QCOMPARE(config.motion.dispersion, 0.12f);
        QVERIFY(config.motion.entries.empty());
        QVERIFY(!config.defaults && config.apps.empty() && !config.capsule && !config.capsuleDark && !config.desktopCapsule);
        QCOMPARE(config.effects, VoiceFlowEffects());
        QVERIFY(config.followSkinTheme);
        QVERIFY(!config.modePalettes && !config.cancelPalette);
        // Not an object: the same defaults, never a failure.
        QCOMPARE(RemoteSpaceHoldGlowConfig::decode(parse(QStringLiteral("[1,2]"))), config);
        QCOMPARE(motionFrom(QStringLiteral("\"fast\"")), VoiceGlowMotionConfig());
    }

    // Column names and types must match the QFETCH calls in numbers(). Values are spliced in as
    // raw JSON, so a value with escaped quotes is a JSON string. A number outside the range moves
    // to the nearest bound (5 becomes 1.2, 0.1 becomes 0.25), while a value of the wrong type
    // leaves the default 0.6.
    void numbers_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<float>("expected");
        QTest::newRow("duration above") << "duration" << "5" << 1.2f;
        QTest::newRow("duration below") << "duration" << "0.1" << 0.25f;
        QTest::newRow("duration inside") << "duration" << "1.0" << 1.0f;
        QTest::newRow("duration as text") << "duration" << "\"0.5\"" << 0.6f;
        QTest::newRow("duration as Boolean") << "duration" << "true" << 0.6f;
        // 1e39 is beyond the largest float, about 3.4e38, so the default 0.6 is expected here and
        // not the upper bound 1.2.
        QTest::newRow("duration too large for 32 bits") << "duration" << "1e39" << 0.6f;
        QTest::newRow("duration null") << "duration" << "null" << 0.6f;
        QTest::newRow("refraction below") << "refraction" << "-1" << 0.0f;
        QTest::newRow("refraction inside") << "refraction" << "0.05" << 0.05f;
        // This still fits in a float, so it is clamped to 0 and does not fall back to the default
        // 0.072.
        QTest::newRow("refraction huge negative") << "refraction" << "-3.4e38" << 0.0f;
        QTest::newRow("dispersion above") << "dispersion" << "0.5" << 0.12f;
        QTest::newRow("dispersion bound") << "dispersion" << "0.12" << 0.12f;
    }

    void numbers()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(float, expected);
        const auto motion = motionFrom(QStringLiteral(R"({"%1":%2})").arg(key, value));
        // Any key other than duration and refraction is read as dispersion, so rows for a further
        // field need a branch of their own.
        const float actual = key == QLatin1String("duration") ? motion.duration
            : key == QLatin1String("refraction")             ? motion.refraction
                                                              : motion.dispersion;
        QCOMPARE(actual, expected);
    }

    // A row sets one text and also states the other two, which shows that a rejected or accepted
    // value leaves its neighbours at their defaults. Matching is case-sensitive: "Wave" gives the
    // default "flow".
    void texts_data()
    {
        QTest::addColumn<QString>("motion");
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("look");
        QTest::addColumn<QString>("intensity");
        QTest::newRow("capital W") << R"({"style":"Wave"})" << "flow" << "flow" << "standard";
        QTest::newRow("wave") << R"({"style":"wave"})" << "wave" << "flow" << "standard";
        QTest::newRow("aurora") << R"({"look":"aurora"})" << "flow" << "aurora" << "standard";
        QTest::newRow("other look") << R"({"look":"glass"})" << "flow" << "flow" << "standard";
        QTest::newRow("strong") << R"({"intensity":"strong"})" << "flow" << "flow" << "strong";
        QTest::newRow("soft") << R"({"intensity":"soft"})" << "flow" << "flow" << "soft";
        QTest::newRow("unknown intensity") << R"({"intensity":"max"})" << "flow" << "flow" << "standard";
        QTest::newRow("numbers for texts") << R"({"style":1,"look":2,"intensity":3})" << "flow" << "flow" << "standard";
    }

    void texts()
    {
        QFETCH(QString, motion);
        QFETCH(QString, style);
        QFETCH(QString, look);
        QFETCH(QString, intensity);
        const auto config = motionFrom(motion);
        QCOMPARE(config.style, style);
        QCOMPARE(config.look, look);
        QCOMPARE(config.intensity, intensity);
    }

    void entries()
    {
        // An entry with an unaccepted text or key is dropped by itself: "agent" goes because of
        // "aurora", "keyboard" although "wave" is a valid value.
        const auto kept = motionFrom(QStringLiteral(R"({"entries":{"desktopCapsule":"wave","agent":"aurora","keyboard":"wave"}})"));
        QCOMPARE(kept.entries, (std::map<QString, QString>{{QStringLiteral("desktopCapsule"), QStringLiteral("wave")}}));
        // A value that is not text is treated more strictly than an unknown text: the 1 under
        // "agent" empties the whole map, including the valid "desktopCapsule" entry.
        QVERIFY(motionFrom(QStringLiteral(R"({"entries":{"desktopCapsule":"wave","agent":1}})")).entries.empty());
        QVERIFY(motionFrom(QStringLiteral(R"({"entries":["desktopCapsule"]})")).entries.empty());
    }

    void motionForSurfaces()
    {
        const auto config = motionFrom(QStringLiteral(
            R"({"style":"flow","look":"aurora","intensity":"soft","duration":1.0,"refraction":0.1,"dispersion":0.05,"entries":{"desktopCapsule":"wave"}})"));
        const VoiceGlowMotion capsule = config.motion(QStringLiteral("desktopCapsule"), true);
        // The initializer is positional. The entry for desktopCapsule overrides the style "flow",
        // giving wave 1; "aurora" gives true; "soft" gives strength 0.65; duration, refraction and
        // dispersion follow as configured.
        QCOMPARE(capsule, (VoiceGlowMotion{1.0f, true, 0.65f, 1.0f, 0.1f, 0.05f}));
        // The surface "agent" has no entry, so the general style "flow" decides and wave is 0.
        QCOMPARE(config.motion(QStringLiteral("agent"), true).wave, 0.0f);

        const auto strong = motionFrom(QStringLiteral(R"({"look":"aurora","intensity":"strong","duration":1.0,"style":"wave"})"));
        QCOMPARE(strong.motion(QStringLiteral("agent"), true).strength, 1.25f);
        QCOMPARE(strong.motion(QStringLiteral("agent"), true).wave, 1.0f);
        // Not enabled: only the look follows the settings.
        QCOMPARE(strong.motion(QStringLiteral("agent"), false), (VoiceGlowMotion{0.0f, true, 1.0f, 0.6f, 0.072f, 0.12f}));
        // Default settings give the same motion when enabled as the disabled case above, apart
        // from the look flag, which is false for "flow".
        QCOMPARE(VoiceGlowMotionConfig().motion(QStringLiteral("desktopCapsule"), true),
                 (VoiceGlowMotion{0.0f, false, 1.0f, 0.6f, 0.072f, 0.12f}));
    }

    void fieldsAreReadOnTheirOwn()
    {
        // Puts a wrong value in many fields at once, to show that none of them makes the decoding
        // fail or disturbs another. The outcome differs by field: some become absent, others
        // present with default content.
        const auto config = RemoteSpaceHoldGlowConfig::decode(parse(QStringLiteral(
            R"({"followSkinTheme":"no","apps":{"appIds":["x"]},"capsule":{"ask":false},"desktopCapsule":null,"modePalettes":[],"cancelPalette":null,"defaults":7})")));
        QVERIFY(config.followSkinTheme);
        QVERIFY(config.apps.empty());
        // An object with a bad member leaves the capsule absent, whereas the null given for
        // desktopCapsule yields a present, default one.
        QCOMPARE(config.capsule, std::nullopt);
        QCOMPARE(config.desktopCapsule, std::optional<RemoteCapsuleGlow>(RemoteCapsuleGlow()));
        QVERIFY(config.modePalettes && config.modePalettes->values.empty());
        QCOMPARE(config.cancelPalette, std::nullopt);
        QCOMPARE(config.defaults, std::optional<RemoteGlowPalette>(RemoteGlowPalette()));

        // Shows that a real false is honoured, so the true above comes from rejecting the text
        // "no".
        QVERIFY(!RemoteSpaceHoldGlowConfig::decode(parse(QStringLiteral(R"({"followSkinTheme":false})"))).followSkinTheme);
        // An array element of the wrong type is not skipped; it stays as an app record without
        // ids, so the list keeps its length.
        const auto oneNumber = RemoteSpaceHoldGlowConfig::decode(parse(QStringLiteral(R"({"apps":[5]})")));
        QCOMPARE(oneNumber.apps.size(), size_t(1));
        QVERIFY(oneNumber.apps.front().appIds.isEmpty());
    }

    void encodingRoundTrips()
    {
        const auto config = RemoteSpaceHoldGlowConfig::decode(parse(QStringLiteral(
            R"({"motion":{"duration":0.7,"refraction":0.031,"dispersion":0.1,"entries":{"spaceHold":"wave"}},
                "apps":[{"appIds":["a"],"darkGlowCancel":"x","capsuleDark":{"expand":"none"},"cancelPalette":{}}],
                "capsule":{"dictate":"#3b8fe0"},"desktopCapsule":{"ask":"none","expand":"#000000"},
                "effects":{"mobileCapsule":true},"modePalettes":{"ask":{"darkColors":["#000000","#ffffff"]}},
                "cancelPalette":{"colors":["#ff0000"]}})")));
        // The exact prefix fixes the order of the fields and shows that style, look and intensity
        // are written out even though the input left them to their defaults.
        const QByteArray encoded = Json::encode(config.encode());
        // 32-bit numbers are written in their own shortest form.
        QVERIFY2(encoded.startsWith(R"({"motion":{"style":"flow","look":"flow","intensity":"standard","duration":0.7,"refraction":0.031,"dispersion":0.1,"entries":{"spaceHold":"wave"}},"apps":)"),
                 encoded.constData());
        // The desktop capsule's "#000000" for expand is not written back. The comparison below
        // still holds, so the omission loses nothing that the decoded config contains.
        QVERIFY(!encoded.contains("expand\":\"#000000"));
        // Compares configs, not texts, because the encoding also spells out defaults that the
        // input omitted.
        QCOMPARE(reencoded(config), config);
        // Optional parts that are absent must stay absent here; writing them as null could bring
        // some back as present defaults, as desktopCapsule does above.
        QCOMPARE(reencoded(RemoteSpaceHoldGlowConfig()), RemoteSpaceHoldGlowConfig());
    }
};

// The moc include after this is needed because the Q_OBJECT class is defined in a source file and
// not in a header.
VELOR_TEST(SpaceHoldGlowTest)
#include "SpaceHoldGlowTest.moc"
