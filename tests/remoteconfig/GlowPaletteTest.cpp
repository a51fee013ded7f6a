/*
 * Checks how glow colours travel from JSON to the list that is finally shown. Hex colours are
 * normalised first, gradients are spread to four colours, and palette records are decoded, some
 * strictly and some field by field. The lookup then picks between mode palettes, the desktop
 * capsule, the general capsule and the built-in colours. Whether a key is present often matters
 * more than whether its content is usable, since a present but empty record can hide a lower one.
 */
#include "effects/VoiceFlowEffects.h"
#include "remoteconfig/GlowColor.h"
#include "remoteconfig/RemoteGlowAppRule.h"
#include "remoteconfig/RemoteSpaceHoldGlowConfig.h"

#include "support/TestRegistry.h"

#include <QtTest>

namespace {

Json::Value parse(const QString &text)
{
    return Json::parseOrThrow(text.toUtf8());
}

// Empty parts are skipped, so an empty text would give an empty list and not a list with one empty
// colour.
QStringList list(const char *commaSeparated)
{
    return QString::fromLatin1(commaSeparated).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

} // namespace

// Glow colours, gradients, the palette records and the palette lookup with its built-in fallback.
class GlowPaletteTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void glowHex_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected"); // empty: rejected
        // The accepted form is a hash and exactly six ASCII hex digits, and the result is in upper
        // case. Spaces are not trimmed, and short or alpha forms are not converted.
        QTest::newRow("lower case") << "#abcdef" << "#ABCDEF";
        QTest::newRow("upper case") << "#2F6FD6" << "#2F6FD6";
        QTest::newRow("five digits") << "#abcde" << "";
        QTest::newRow("seven digits") << "#abcdef0" << "";
        QTest::newRow("no hash") << "abcdef" << "";
        QTest::newRow("leading space") << " #abcdef" << "";
        QTest::newRow("trailing space") << "#abcdef " << "";
        QTest::newRow("not hex") << "#abcdeG" << "";
        QTest::newRow("short form") << "#FFF" << "";
        QTest::newRow("with alpha") << "#FF00FF80" << "";
        // Seven characters long like a valid colour, and the last one is a digit to Unicode, so a
        // length check with a general digit test would let it through.
        QTest::newRow("full-width digit") << "#12345\uFF16" << "";
        QTest::newRow("empty") << "" << "";
    }

    void glowHex()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // An empty expected text stands for a rejected colour, since no valid result is empty.
        QCOMPARE(normalizedGlowHex(input), expected.isEmpty() ? std::nullopt : std::optional<QString>(expected));
        QCOMPARE(normalizedGlowHex(std::nullopt), std::nullopt);
    }

    void gradient_data()
    {
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QStringList>("expected"); // empty: dropped
        // The inner colours sit at one and two thirds: 255 / 3 = 85 = 0x55 and 170 = 0xAA.
        QTest::newRow("two spread over four") << list("#000000,#FFFFFF") << list("#000000,#555555,#AAAAAA,#FFFFFF");
        // Four samples over two segments fall at 0, 2/3, 4/3 and 2. The second is two thirds of
        // the way from black to red, #AA0000; the third is one third of the way from red to blue,
        // #AA0055.
        QTest::newRow("three spread over four") << list("#000000,#FF0000,#0000FF") << list("#000000,#AA0000,#AA0055,#0000FF");
        QTest::newRow("one repeated") << list("#5b9bff") << list("#5B9BFF,#5B9BFF,#5B9BFF,#5B9BFF");
        // Each channel is rounded to the nearest whole number. Red goes from 47 to 91: 47 + 44 / 3
        // = 61.67 becomes 62 = 0x3E, and 76.33 becomes 76 = 0x4C.
        QTest::newRow("halves round away from zero") << list("#2f6fd6,#5b9bff") << list("#2F6FD6,#3E7EE4,#4C8CF1,#5B9BFF");
        QTest::newRow("four kept, normalised") << list("#aaaaaa,#bbbbbb,#cccccc,#dddddd") << list("#AAAAAA,#BBBBBB,#CCCCCC,#DDDDDD");
        // One to four colours are accepted. Five are not cut down to four, and one unreadable
        // colour drops the whole list.
        QTest::newRow("five dropped") << list("#000000,#000000,#000000,#000000,#000000") << QStringList();
        QTest::newRow("none dropped") << QStringList() << QStringList();
        QTest::newRow("one bad drops all") << list("#000000,red,#FFFFFF") << QStringList();
    }

    void gradient()
    {
        QFETCH(QStringList, input);
        QFETCH(QStringList, expected);
        QCOMPARE(normalizedGradientColors(input), expected.isEmpty() ? std::nullopt : std::optional<QStringList>(expected));
    }

    void gradientPaletteReadsEachListOnItsOwn()
    {
        // The 5 spoils the colors list, but darkColors is still read, normalised and spread to
        // four.
        const auto palette = RemoteGradientPalette::decode(parse(QStringLiteral(R"({"colors":["#000000",5],"darkColors":["#ffffff"]})")));
        QCOMPARE(palette.colors, std::nullopt);
        QCOMPARE(palette.darkColors, std::optional<QStringList>(list("#FFFFFF,#FFFFFF,#FFFFFF,#FFFFFF")));
        QCOMPARE(RemoteGradientPalette::decode(parse(QStringLiteral("[1]"))), RemoteGradientPalette());
        // Only the four action names are read; a present key of any form gives an entry.
        const auto modes = RemoteGlowModePalettes::decode(parse(QStringLiteral(R"({"ask":null,"expand":{"colors":["#000000"]},"refine":7})")));
        // The entries are ask and refine; expand is skipped although its content is valid. Null
        // and 7 both become an empty palette, which still counts as present for the lookup.
        QCOMPARE(modes.values.size(), size_t(2));
        QCOMPARE(modes.values.at(QStringLiteral("ask")), RemoteGradientPalette());
        QVERIFY(modes.values.count(QStringLiteral("refine")));
        QVERIFY(RemoteGlowModePalettes::decode(parse(QStringLiteral("[]"))).values.empty());
    }

    void capsuleGlowDecodings()
    {
        // Standard keys are strict: one field of the wrong kind drops the whole record.
        QVERIFY_THROWS_EXCEPTION(Json::DecodingError,
                                 (void)RemoteCapsuleGlow::decode(parse(QStringLiteral(R"({"dictate":5,"ask":"#000000"})"))));
        QVERIFY_THROWS_EXCEPTION(Json::DecodingError, (void)RemoteCapsuleGlow::decode(parse(QStringLiteral("\"#000000\""))));
        // The word "none" is kept as it stands, since only palette() gives it a meaning. Null
        // reads as absent.
        const auto standard = RemoteCapsuleGlow::decode(parse(QStringLiteral(R"({"expand":"none","refine":null})")));
        QCOMPARE(standard.expand, std::optional<QString>(QStringLiteral("none")));
        QCOMPARE(standard.refine, std::nullopt);
        // Desktop keys lose only the bad field and never read "expand".
        const auto desktop = RemoteCapsuleGlow::desktopFrom(parse(QStringLiteral(R"({"dictate":5,"ask":"#000000","expand":"#111111"})")));
        QCOMPARE(desktop.dictate, std::nullopt);
        QCOMPARE(desktop.ask, std::optional<QString>(QStringLiteral("#000000")));
        QCOMPARE(desktop.expand, std::nullopt);
        // Null gives an empty record here, where the strict decode() throws on text.
        QCOMPARE(RemoteCapsuleGlow::desktopFrom(Json::Value()), RemoteCapsuleGlow());

        // Mode names without a field of their own give the expand colour, the empty name included.
        // The match is by exact case: with "Dictate" taken as dictate, the result would be absent
        // and this would fail.
        QCOMPARE(standard.colorForMode(QStringLiteral("expand")), standard.expand);
        QCOMPARE(standard.colorForMode(QString()), standard.expand);
        QCOMPARE(standard.colorForMode(QStringLiteral("Dictate")), standard.expand);
    }

    void appRuleKeepsItsPaletteBesideItsIds()
    {
        // The colours stand at the same level as appIds, not in an object of their own. The strict
        // capsule record fails on its 1 and is dropped without harming the rule.
        const auto rule = RemoteGlowAppRule::decode(
            parse(QStringLiteral(R"({"appIds":["org.kde.kate"],"lightGlow":"#123456","capsule":{"ask":1},"modePalettes":null})")));
        QCOMPARE(rule.appIds, QStringList{QStringLiteral("org.kde.kate")});
        QCOMPARE(rule.colors.lightGlow, std::optional<QString>(QStringLiteral("#123456")));
        QCOMPARE(rule.capsule, std::nullopt);
        // A null modePalettes is present but empty, unlike cancelPalette, whose key is missing.
        QVERIFY(rule.modePalettes && rule.modePalettes->values.empty());
        QCOMPARE(rule.cancelPalette, std::nullopt);
        const QByteArray encoded = Json::encode(rule.encode());
        // Absent members are left out, but the empty modePalettes is written as {} so that its
        // presence survives the round trip checked next.
        QCOMPARE(encoded, QByteArray(R"({"modePalettes":{},"appIds":["org.kde.kate"],"lightGlow":"#123456"})"));
        QCOMPARE(RemoteGlowAppRule::decode(Json::parseOrThrow(encoded)), rule);

        QCOMPARE(RemoteGlowAppRule::decode(parse(QStringLiteral("42"))), RemoteGlowAppRule());
        // One entry that is not text empties the whole list of ids.
        QCOMPARE(RemoteGlowAppRule::decode(parse(QStringLiteral(R"({"appIds":["a",1]})"))).appIds, QStringList());
    }

    void builtInPalettes()
    {
        QCOMPARE(VoiceFlowEffects::defaultGlowColors(QStringLiteral("dictate"), false), list("#2F6FD6,#3B8FE0,#2A57C2,#3AA0D8"));
        QCOMPARE(VoiceFlowEffects::defaultGlowColors(QStringLiteral("refine"), true), list("#F2B84B,#FF8A50,#E5C65A,#FFA45C"));
        // There are built-in colours for four modes only. Expand and the wrongly cased "Ask" give
        // an empty list.
        QCOMPARE(VoiceFlowEffects::defaultGlowColors(QStringLiteral("expand"), true), QStringList());
        QCOMPARE(VoiceFlowEffects::defaultGlowColors(QStringLiteral("Ask"), false), QStringList());
        // Each built-in palette must already be in normalised form, four colours in upper case.
        for (const char *mode : {"dictate", "translate", "ask", "refine"}) {
            for (bool dark : {false, true}) {
                const QStringList colors = VoiceFlowEffects::defaultGlowColors(QString::fromLatin1(mode), dark);
                QCOMPARE(colors.size(), 4);
                for (const QString &color : colors)
                    QCOMPARE(normalizedGlowHex(color), std::optional<QString>(color));
            }
        }
    }

    void effectsDefaultsAndSwitches()
    {
        // Anything but an object gives the defaults: space hold on, both capsules off.
        const VoiceFlowEffects defaults = VoiceFlowEffects::decode(parse(QStringLiteral("\"on\"")));
        QCOMPARE(defaults, VoiceFlowEffects());
        QVERIFY(defaults.spaceHold && !defaults.mobileCapsule && !defaults.desktopCapsule);
        // "no" is not a bool, so spaceHold keeps its default of on. In the mode switches false
        // turns a mode off, while null or a missing name leaves it on; a number in place of
        // mobileModes gives the default modes.
        const auto effects = VoiceFlowEffects::decode(
            parse(QStringLiteral(R"({"spaceHold":"no","desktopCapsule":true,"desktopModes":{"ask":false,"refine":null},"mobileModes":3})")));
        QVERIFY(effects.spaceHold);
        QVERIFY(effects.desktopCapsule);
        QVERIFY(!effects.desktopModes.isEnabled(QStringLiteral("ask")));
        QVERIFY(effects.desktopModes.isEnabled(QStringLiteral("refine")));
        QVERIFY(effects.desktopModes.isEnabled(QStringLiteral("expand")));
        QCOMPARE(effects.mobileModes, VoiceFlowModes());
        QCOMPARE(VoiceFlowEffects::decode(Json::parseOrThrow(Json::encode(effects.encode()))), effects);
    }

    // Rows: the "effects" JSON, then the switches it decodes to.
    void effectsEdgeCases_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("desktopCapsule");
        QTest::addColumn<QString>("desktopModesOff"); // the desktop modes switched off
        QTest::newRow("empty object: defaults") << QStringLiteral("{}") << false << QString();
        // The text "true" is not taken for a bool, so the capsule stays off.
        QTest::newRow("desktopCapsule a string") << QStringLiteral(R"({"desktopCapsule":"true"})") << false << QString();
        QTest::newRow("only ask off") << QStringLiteral(R"({"desktopCapsule":true,"desktopModes":{"ask":false}})") << true
                                      << QStringLiteral("ask");
    }

    void effectsEdgeCases()
    {
        QFETCH(QString, json);
        QFETCH(bool, desktopCapsule);
        QFETCH(QString, desktopModesOff);
        const VoiceFlowEffects effects = VoiceFlowEffects::decode(parse(json));
        QCOMPARE(effects.desktopCapsule, desktopCapsule);
        QVERIFY(effects.spaceHold && !effects.mobileCapsule);
        QCOMPARE(effects.mobileModes, VoiceFlowModes());
        // A mode is expected on unless the row names it. The second condition is needed for the
        // empty mode: in rows that switch nothing off, desktopModesOff is empty too and would
        // compare equal to it.
        for (const char *mode : {"dictate", "translate", "ask", "refine", "", "expand"})
            QCOMPARE(effects.desktopModes.isEnabled(QString::fromLatin1(mode)), desktopModesOff != QLatin1String(mode)
                                                                                    || !*mode);
        QCOMPARE(VoiceFlowEffects::decode(Json::parseOrThrow(Json::encode(effects.encode()))), effects);
        // The defaults must survive encoding as well, not just records with changed switches.
        QCOMPARE(VoiceFlowEffects::decode(Json::parseOrThrow(Json::encode(VoiceFlowEffects().encode()))),
                 VoiceFlowEffects());
        QCOMPARE(VoiceFlowEffects::defaultGlowColors(QStringLiteral("ask"), true), list("#A88BFF,#6FA0FF,#D98AE6,#8A96FF"));
    }

    // Rows: the "spaceHoldGlow" record, the mode asked, dark or not, the colours expected.
    void paletteLookup_data()
    {
        QTest::addColumn<QString>("glow");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QStringList>("expected");
        // Rows that end in the built-in colours ask for them instead of repeating them, so a
        // colour change does not touch these rows. builtInPalettes() pins some of the actual
        // values.
        const auto builtIn = [](const char *mode, bool dark) { return VoiceFlowEffects::defaultGlowColors(QString::fromLatin1(mode), dark); };

        QTest::newRow("nothing configured") << "{}" << "ask" << true << builtIn("ask", true);
        // The presence of modePalettes is enough to end the search: translate has no entry there,
        // yet the capsule's #123456 is not used.
        QTest::newRow("mode palettes hide the capsule")
            << R"({"modePalettes":{"dictate":{"colors":["#000000"]}},"capsule":{"translate":"#123456"}})" << "translate" << false
            << builtIn("translate", false);
        QTest::newRow("mode palette colours") << R"({"modePalettes":{"dictate":{"colors":["#000000","#ffffff"]}}})" << "dictate"
                                              << false << list("#000000,#555555,#AAAAAA,#FFFFFF");
        // Without darkColors a dark request takes colors; the built-in dark palette comes in only
        // when neither list is usable.
        QTest::newRow("dark falls back to colours") << R"({"modePalettes":{"dictate":{"colors":["#000000"]}}})" << "dictate" << true
                                                    << list("#000000,#000000,#000000,#000000");
        QTest::newRow("dark colours when asked") << R"({"modePalettes":{"ask":{"colors":["#000000"],"darkColors":["#ffffff"]}}})"
                                                 << "ask" << true << list("#FFFFFF,#FFFFFF,#FFFFFF,#FFFFFF");
        QTest::newRow("entry without lists") << R"({"modePalettes":{"refine":{}}})" << "refine" << true << builtIn("refine", true);
        // Even an array in place of the object counts as present, so the capsule colour stays
        // hidden.
        QTest::newRow("empty mode palettes") << R"({"modePalettes":[],"capsule":{"dictate":"#3b8fe0"}})" << "dictate" << false
                                             << builtIn("dictate", false);
        // A capsule colour gives a list of one, normalised but not spread to four, and it is the
        // same for light and dark.
        QTest::newRow("capsule colour, light") << R"({"capsule":{"dictate":"#3b8fe0"}})" << "dictate" << false << list("#3B8FE0");
        QTest::newRow("capsule colour, dark") << R"({"capsule":{"dictate":"#3b8fe0"}})" << "dictate" << true << list("#3B8FE0");
        // Exactly "none" means no glow and gives an empty list. Any other word, "None" included,
        // is an invalid colour and leads to the built-in palette.
        QTest::newRow("capsule none") << R"({"capsule":{"dictate":"none"}})" << "dictate" << false << QStringList();
        QTest::newRow("capsule None is not none") << R"({"capsule":{"dictate":"None"}})" << "dictate" << false
                                                  << builtIn("dictate", false);
        QTest::newRow("capsule word") << R"({"capsule":{"dictate":"red"}})" << "dictate" << false << builtIn("dictate", false);
        // The 5 makes the strict capsule record fail as a whole, so the good ask colour is lost
        // too. The desktop record in the next row loses just its bad field.
        QTest::newRow("capsule with a number is dropped") << R"({"capsule":{"dictate":5,"ask":"#000000"}})" << "ask" << false
                                                          << builtIn("ask", false);
        QTest::newRow("desktop keeps its good fields") << R"({"desktopCapsule":{"dictate":5,"ask":"#000000"}})" << "ask" << false
                                                       << list("#000000");
        // The desktopCapsule key alone decides: empty or null, it takes the place of capsule, and
        // the search goes on to the built-in colours.
        QTest::newRow("empty desktop hides capsule") << R"({"desktopCapsule":{},"capsule":{"ask":"#000000"}})" << "ask" << false
                                                     << builtIn("ask", false);
        QTest::newRow("null desktop hides capsule") << R"({"desktopCapsule":null,"capsule":{"ask":"#000000"}})" << "ask" << false
                                                    << builtIn("ask", false);
        // A mode with no field of its own reads expand. If that gives nothing, the result is an
        // empty list, as there are no built-in colours for such modes.
        QTest::newRow("other mode reads expand") << R"({"capsule":{"expand":"#010203"}})" << "summarize" << false << list("#010203");
        QTest::newRow("other mode, mode palettes") << R"({"modePalettes":{}})" << "expand" << false << QStringList();
        QTest::newRow("other mode, no colour") << R"({"capsule":{}})" << "expand" << false << QStringList();
    }

    void paletteLookup()
    {
        QFETCH(QString, glow);
        QFETCH(QString, mode);
        QFETCH(bool, dark);
        QFETCH(QStringList, expected);
        // Runs the whole path, from the JSON text through decoding to the lookup, so a row can
        // fail in either step.
        QCOMPARE(RemoteSpaceHoldGlowConfig::decode(parse(glow)).palette(mode, dark), expected);
    }
};

VELOR_TEST(GlowPaletteTest)
#include "GlowPaletteTest.moc"
