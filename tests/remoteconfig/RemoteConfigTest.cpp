/*
 * Checks how the remote configuration record is decoded, limited and written back, along with the
 * helpers for the microphone image, the user-group link, the version line and the system's name.
 * Most tests go from JSON text through RemoteConfig::fromData() to a record and compare it field
 * by field or as a whole; the round-trip tests also encode it again. Table-driven tests take their
 * rows from the matching _data() function. Inputs are built in memory or come from one shared
 * fixture, and only the version test changes process-wide state, which cleanup() restores.
 */
#include "remoteconfig/AppVersionSummary.h"
#include "remoteconfig/RemoteConfig.h"

#include "core/BundleInfo.h"
#include "platform/system/OperatingSystem.h"
#include "settings/SettingsFixture.h"
#include "support/TestRegistry.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

// Lets the vector travel through QVariant, which addColumn() and QFETCH need for the `items`
// column. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<RemoteContactItem>)

namespace {

// Goes through the bytes entry point, so text that is not JSON and JSON of the wrong shape both
// end as an empty result.
std::optional<RemoteConfig> decode(const QString &text)
{
    return RemoteConfig::fromData(text.toUtf8());
}

// A single flat colour compresses well, which keeps a 128 x 128 image below the 32768 bytes that
// the size rows start from.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x2f, 0x6f, 0xd6));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Leaves the third member absent. The label and link are read as UTF-8 because several rows have
// Chinese labels.
RemoteContactItem item(const char *label, const char *href)
{
    return {QString::fromUtf8(label), QString::fromUtf8(href), std::nullopt};
}

} // namespace

// The configuration record: strict decoding with its lenient parts, writing it back, and its
// three small operations (microphone PNG check, user-group link, version line).
class RemoteConfigTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after every test, so the overrides set in versionLine() do not reach later tests, even
    // when that one stops at a failed check.
    void cleanup() { BundleInfo::clearOverrides(); }

    void decoding_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("decodes");
        const auto row = [](const char *tag, const char *json, bool decodes) {
            QTest::newRow(tag) << QString::fromUtf8(json) << decodes;
        };
        // `tips` is the one required key. Other keys may be missing or null, but a wrong type in
        // them rejects the whole configuration, apart from the lenient ones further down.
        row("tips only", R"({"tips":[]})", true);
        row("empty object", "{}", false);
        row("tips null", R"({"tips":null})", false);
        row("tips with a number", R"({"tips":["a",1]})", false);
        row("not an object", R"(["tips"])", false);
        row("googleSignIn null", R"({"tips":[],"googleSignIn":null})", true);
        row("googleSignIn as text", R"({"tips":[],"googleSignIn":"true"})", false);
        row("hint as number", R"({"tips":[],"voiceMiniHint":3})", false);
        row("sayItTips with a number", R"({"tips":[],"sayItTips":["a",2]})", false);
        // Too small a number still decodes; the limit is applied when the value is read, as
        // readersLimits() shows. Text and fractions are refused.
        row("cursorContext small", R"({"tips":[],"cursorContext":{"sourceMaxChars":100}})", true);
        row("cursorContext as text", R"({"tips":[],"cursorContext":{"sourceMaxChars":"100"}})", false);
        row("cursorContext fraction", R"({"tips":[],"cursorContext":{"replaceMaxChars":10.5}})", false);
        row("contacts empty object", R"({"tips":[],"contacts":{}})", false);
        row("contacts empty items", R"({"tips":[],"contacts":{"items":[]}})", true);
        row("contact without href", R"({"tips":[],"contacts":{"items":[{"label":"群"}]}})", false);
        row("contact external as text", R"({"tips":[],"contacts":{"items":[{"label":"a","href":"b","external":"yes"}]}})", false);
        row("invite missing a field", R"({"tips":[],"invite":{"enabled":true,"dailyBonusPerActivatedUser":1,"weeklyBonusPerActivatedUser":1}})", false);
        row("pip as array", R"({"tips":[],"pip":[]})", false);
        row("pip with text flag", R"({"tips":[],"pip":{"stashHide":"no"}})", false);
        row("keyboard suggest excluded host number", R"({"tips":[],"keyboardSuggest":{"excludedHosts":[1]}})", false);
        row("auto switch null", R"({"tips":[],"keyboardAutoSwitch":null})", true);
        // This key and the two after it are lenient: a wrong type costs that part, not the
        // configuration.
        row("microphone theme as text", R"({"tips":[],"microphoneTheme":"blue"})", true);
        row("space-hold glow as number", R"({"tips":[],"spaceHoldGlow":5})", true);
        row("capsule motion as text", R"({"tips":[],"capsuleMotion":"snow"})", true);
        // Unknown keys are skipped, so a server may add fields without breaking older readers.
        row("unknown key", R"({"tips":[],"later":{"x":1}})", true);
        row("not JSON", R"({"tips":[)", false);
    }

    void decoding()
    {
        QFETCH(QString, json);
        QFETCH(bool, decodes);
        QCOMPARE(decode(json).has_value(), decodes);
    }

    void lenientPartsAndAbsentFields()
    {
        const auto minimal = decode(QStringLiteral(R"({"tips":[],"googleSignIn":null})"));
        QVERIFY(minimal);
        // A null and a missing key give the same record, equal to a default-constructed one.
        QCOMPARE(*minimal, RemoteConfig());

        // Inside the theme, leniency works per field: the text "1" as version and the number 5 as
        // image are dropped, while the id "x" survives.
        const auto lenient = decode(QStringLiteral(
            R"({"tips":["t"],"microphoneTheme":{"version":"1","id":"x","activePng":5},"spaceHoldGlow":5,"capsuleMotion":"snow"})"));
        QVERIFY(lenient);
        RemoteMicrophoneTheme idOnly;
        idOnly.id = QStringLiteral("x");
        QCOMPARE(lenient->microphoneTheme, std::optional<RemoteMicrophoneTheme>(idOnly));
        QCOMPARE(lenient->spaceHoldGlow, std::optional<RemoteSpaceHoldGlowConfig>(RemoteSpaceHoldGlowConfig()));
        QCOMPARE(lenient->capsuleMotion, std::optional<RemoteCapsuleMotion>(RemoteCapsuleMotion()));
        // A part of the wrong type becomes an empty but present value, whereas null leaves it
        // absent. The two differ in the comparison.
        QCOMPARE(decode(QStringLiteral(R"({"tips":[],"microphoneTheme":"blue"})"))->microphoneTheme,
                 std::optional<RemoteMicrophoneTheme>(RemoteMicrophoneTheme()));
        QCOMPARE(decode(QStringLiteral(R"({"tips":[],"microphoneTheme":null,"capsuleMotion":null})"))->capsuleMotion, std::nullopt);
    }

    void readersLimits()
    {
        const auto config = decode(QStringLiteral(R"({"tips":[],"cursorContext":{"sourceMaxChars":100,"replaceMaxChars":9000}})"));
        // Values are brought into range on reading: 100 is raised to 800, 9000 is lowered to 3000,
        // and the missing selection limit becomes 1000.
        QCOMPARE(RemoteCursorContextConfig::sourceLimit(config->cursorContext), 800);
        QCOMPARE(RemoteCursorContextConfig::replaceLimit(config->cursorContext), 3000);
        QCOMPARE(RemoteCursorContextConfig::selectionTranslateLimit(config->cursorContext), 1000);
        QCOMPARE(RemoteCursorContextConfig::sourceLimit(std::nullopt), 3000);
        const auto tight = decode(QStringLiteral(R"({"tips":[],"cursorContext":{"replaceMaxChars":600,"selectionTranslateMaxChars":2500}})"));
        // The selection limit never exceeds the replace limit here: 2500 is asked for, but the
        // replace limit of 600 wins.
        QCOMPARE(RemoteCursorContextConfig::selectionTranslateLimit(tight->cursorContext), 600);

        QCOMPARE(RemoteInviteConfig::maxActivatedInviteBonusLimit(std::nullopt), 4);
        // A negative limit becomes 0, 12 passes through unchanged, and without an invite section
        // the default is 4.
        QCOMPARE(RemoteInviteConfig::maxActivatedInviteBonusLimit(RemoteInviteConfig{true, 1, 1, -3}), 0);
        QCOMPARE(RemoteInviteConfig::maxActivatedInviteBonusLimit(RemoteInviteConfig{true, 1, 1, 12}), 12);
    }

    void encodingRoundTrips()
    {
        const Json::Value full = SettingsFixture::load(QStringLiteral("remote-config-full.json"));
        const RemoteConfig config = RemoteConfig::decode(full);
        QCOMPARE(config.localizedLanguage, std::optional<QString>(QStringLiteral("fr")));
        // The later steps use these parts without checking, so a fixture that lost them should
        // fail here.
        QVERIFY(config.capsuleMotion && config.capsuleMotion->scene);
        QVERIFY(config.spaceHoldGlow && config.spaceHoldGlow->apps.size() == 2);
        QCOMPARE(config.contacts->items.size(), size_t(2));

        const QByteArray encoded = Json::encode(config.encode());
        // Start and end pin the key order of the encoder, which the byte comparison below also
        // depends on.
        QVERIFY(encoded.startsWith(R"({"localizedLanguage":"fr","tips":[)"));
        QVERIFY(encoded.endsWith(R"("googleSignIn":true})"));
        QVERIFY(!encoded.contains("somethingNewer"));
        // In this configuration absent fields are left out, not written as null.
        QVERIFY(!encoded.contains("null"));
        const auto again = RemoteConfig::fromData(encoded);
        QVERIFY(again);
        QCOMPARE(*again, config);
        // Encoding the decoded copy gives the same bytes, so nothing is lost or reordered on a
        // second pass.
        QCOMPARE(Json::encode(again->encode()), encoded);

        // One field apart is no longer equal, whichever field it is.
        RemoteConfig other = config;
        other.localizedLanguage = QStringLiteral("en");
        QVERIFY(other != config);
        other = config;
        // Changes a value two levels down, to show that equality reaches into nested parts.
        other.spaceHoldGlow->motion.duration = 0.81f;
        QVERIFY(other != config);
    }

    void rejectedSceneReadsBackAbsent()
    {
        Json::Value json = SettingsFixture::load(QStringLiteral("remote-config-full.json"));
        // With this version the scene is refused, which leaves the capsule motion present but
        // empty.
        json["capsuleMotion"]["version"] = 4;
        const RemoteConfig config = RemoteConfig::decode(json);
        QCOMPARE(config.capsuleMotion, std::optional<RemoteCapsuleMotion>(RemoteCapsuleMotion()));
        const QByteArray encoded = Json::encode(config.encode());
        // The empty motion is written as null, and null reads back as absent. For this one case,
        // decoding the encoded form does not return an equal record.
        QVERIFY(encoded.contains(R"("capsuleMotion":null)"));
        QCOMPARE(RemoteConfig::fromData(encoded)->capsuleMotion, std::nullopt);
    }

    void decodePNG_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        const QByteArray valid = png(128, 128);
        // Needed by the padding further down, whose length 32768 - size must not be negative.
        QVERIFY(valid.size() <= 32768);
        QTest::newRow("128 x 128") << QString::fromLatin1(valid.toBase64()) << true;
        QTest::newRow("64 x 64") << QString::fromLatin1(png(64, 64).toBase64()) << false;
        QTest::newRow("128 x 64") << QString::fromLatin1(png(128, 64).toBase64()) << false;
        QByteArray shifted = valid;
        // The PNG signature takes the first 8 bytes and the header chunk follows directly. Four
        // zero bytes in between push it to byte 12.
        shifted.insert(8, QByteArray(4, '\0'));
        QTest::newRow("header chunk not at byte 8") << QString::fromLatin1(shifted.toBase64()) << false;
        // Filled up with zeros to exactly the largest accepted size. One byte more must fail in
        // the bytes, not in the text: 32768 and 32769 bytes both encode to 43692 characters.
        QByteArray largest = valid + QByteArray(32768 - valid.size(), '\0');
        QTest::newRow("exactly 32768 bytes") << QString::fromLatin1(largest.toBase64()) << true;
        largest.append('\0');
        QTest::newRow("32769 bytes") << QString::fromLatin1(largest.toBase64()) << false;
        // One character above 43692, the base64 length of 32768 bytes (10923 groups of 4).
        QTest::newRow("43693 characters") << QString(43693, QLatin1Char('A')) << false;
        // Signature 8, chunk length 4, chunk type 4, width 4 and height 4 make 24 bytes, so 23 cut
        // off the last byte of the height.
        QTest::newRow("23 bytes") << QString::fromLatin1(valid.left(23).toBase64()) << false;
        // Bytes after the header are not looked at: three 0xFF bytes end the text in "////", one
        // more byte makes it end in "==".
        QByteArray aligned = valid + QByteArray((3 - valid.size() % 3) % 3, '\0') + QByteArray(3, '\xff');
        const QString slashes = QString::fromLatin1(aligned.toBase64());
        const QString padded = QString::fromLatin1((aligned + QByteArray(1, '\0')).toBase64());
        QVERIFY(slashes.endsWith(QLatin1String("////")) && padded.endsWith(QLatin1String("==")));
        QTest::newRow("slashes") << slashes << true;
        QTest::newRow("padding") << padded << true;
        // The text must be strict base64: a line break, missing padding or the URL-style alphabet
        // is refused although lenient decoders would accept it.
        QTest::newRow("line break") << slashes.left(40) + QLatin1Char('\n') + slashes.mid(40) << false;
        QTest::newRow("padding missing") << padded.chopped(2) << false;
        QTest::newRow("URL alphabet") << QString(slashes).replace(QLatin1Char('/'), QLatin1Char('_')) << false;
        QTest::newRow("not a PNG") << QString::fromLatin1(QByteArray(100, 'x').toBase64()) << false;
        QTest::newRow("empty") << QString() << false;
    }

    void decodePNG()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        const auto bytes = RemoteMicrophoneTheme::decodePNG(text);
        QCOMPARE(bytes.has_value(), accepted);
        // The accepted bytes are returned unchanged, including whatever follows the header.
        if (bytes)
            QCOMPARE(*bytes, QByteArray::fromBase64(text.toLatin1()));
        QCOMPARE(RemoteMicrophoneTheme::decodePNG(std::nullopt), std::nullopt);
    }

    void themedMicrophoneImage()
    {
        const QString image = QString::fromLatin1(png(128, 128).toBase64());
        RemoteMicrophoneTheme theme;
        theme.version = 1;
        theme.inactivePng = theme.activePng = image;
        const auto on = ServerFeatureState::on;
        QCOMPARE(RemoteMicrophoneTheme::activeImage(theme, on), RemoteMicrophoneTheme::decodePNG(image));
        // Without this, the comparison above would also hold if both sides were empty.
        QVERIFY(RemoteMicrophoneTheme::activeImage(theme, on));
        QCOMPARE(RemoteMicrophoneTheme::activeImage(theme, ServerFeatureState::off), std::nullopt);
        QCOMPARE(RemoteMicrophoneTheme::activeImage(std::nullopt, on), std::nullopt);
        RemoteMicrophoneTheme versionTwo = theme;
        versionTwo.version = 2;
        QCOMPARE(RemoteMicrophoneTheme::activeImage(versionTwo, on), std::nullopt);
        // The active image is still valid here. A broken inactive one alone is enough to give up
        // the whole theme, so the two never come from different sets.
        RemoteMicrophoneTheme badInactive = theme;
        badInactive.inactivePng = QString::fromLatin1(png(64, 64).toBase64());
        QCOMPARE(RemoteMicrophoneTheme::activeImage(badInactive, on), std::nullopt);
    }

    void userGroupLink_data()
    {
        QTest::addColumn<std::vector<RemoteContactItem>>("items");
        QTest::addColumn<QString>("expected"); // empty: the built-in link
        QTest::newRow("no items") << std::vector<RemoteContactItem>{} << "";
        // The first entry matches neither by label nor by domain and is passed over; the second
        // matches by its label, whatever its domain.
        QTest::newRow("label match") << std::vector{item("官网", "https://velor.example/"), item("小红书用户群", "https://example.com/g")}
                                     << "https://example.com/g";
        // The first entry matches by label but its link is plain http. The search ends there with
        // the built-in link, although the second entry would be usable.
        QTest::newRow("first match unusable stops the search")
            << std::vector{item("小红书群", "http://xhslink.com/a"), item("群", "https://www.xiaohongshu.com/b")} << "";
        QTest::newRow("short-link domain whatever the label") << std::vector{item("Group", "https://xhslink.com/m/abc")}
                                                              << "https://xhslink.com/m/abc";
        QTest::newRow("web domain") << std::vector{item("社区", "https://www.xiaohongshu.com/user/1")}
                                    << "https://www.xiaohongshu.com/user/1";
        // Neither label nor domain matches, because the domain is compared exactly as written; a
        // QUrl would have lowercased the host.
        QTest::newRow("case-sensitive domain") << std::vector{item("Group", "https://XHSLINK.com/m/abc")} << "";
        // The label matches, but the space in the host makes the URL invalid, so the built-in link
        // is returned.
        QTest::newRow("link that does not parse") << std::vector{item("小红书", "https://exa mple.com/")} << "";
        QTest::newRow("unrelated items") << std::vector{item("官网", "https://velor.example/")} << "";
    }

    void userGroupLink()
    {
        QFETCH(std::vector<RemoteContactItem>, items);
        QFETCH(QString, expected);
        const QUrl link = RemoteContacts::socialContactItem(items);
        // The rows use an empty text for the built-in link, so the table does not have to repeat
        // its address.
        QCOMPARE(link, expected.isEmpty() ? RemoteContacts::defaultUserGroupURL() : QUrl(expected));
        QCOMPARE(RemoteContacts::socialContactItem(std::nullopt), RemoteContacts::defaultUserGroupURL());
        QCOMPARE(RemoteContacts::defaultUserGroupURL().scheme(), QStringLiteral("https"));
    }

    void versionLine()
    {
        QCOMPARE(appVersionSummary(QStringLiteral("1.4.2"), QStringLiteral("318"), QStringLiteral("x86_64"),
                                   QStringLiteral("Debian GNU/Linux 12 (bookworm)")),
                 QStringLiteral("Velor 1.4.2 (318) \u00B7 x86_64 \u00B7 Debian GNU/Linux 12 (bookworm)"));
        // Overriding with no value stands for a bundle without version entries; each then shows as
        // "?". cleanup() takes the overrides away again.
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kShortVersion), std::nullopt);
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kBuildVersion), std::nullopt);
        const QString line = appVersionSummary();
        QVERIFY2(line.startsWith(QStringLiteral("Velor ? (?) \u00B7 ") + OperatingSystem::machineName() + QStringLiteral(" \u00B7 ")),
                 qPrintable(line));
        // An empty machine name would still satisfy the prefix check above, so it is ruled out
        // separately.
        QVERIFY(!OperatingSystem::machineName().isEmpty());
    }

    void systemNames()
    {
        // The text ends at the first NUL, so the 'z' behind it must not show up in the result.
        const char field[8] = {'x', '8', '6', '_', '6', '4', '\0', 'z'};
        QCOMPARE(OperatingSystem::nameField(field, 8), QStringLiteral("x86_64"));
        // A field filled to its end has no NUL, so the reader must stop at the given size of 4.
        // The byte 0xFF is not valid UTF-8 and turns into the replacement character.
        const char full[4] = {'a', 'r', 'm', '\xff'};
        QCOMPARE(OperatingSystem::nameField(full, 4), QStringLiteral("arm\uFFFD"));

        const auto debian = OperatingSystem::parseOSRelease(
            "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n# comment\nID=debian\n");
        QCOMPARE(debian.at(QStringLiteral("ID")), QStringLiteral("debian"));
        // The version 12 already appears in the pretty name and is not added again; in the next
        // case "rolling" does not, so it is appended.
        QCOMPARE(OperatingSystem::versionSummary(debian), QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
        QCOMPARE(OperatingSystem::versionSummary(OperatingSystem::parseOSRelease("PRETTY_NAME='Arch Linux'\nVERSION_ID=rolling\n")),
                 QStringLiteral("Arch Linux rolling"));
        // Without a pretty name, NAME and VERSION are joined, and the escaped quotes inside the
        // value are unescaped.
        QCOMPARE(OperatingSystem::versionSummary(OperatingSystem::parseOSRelease("NAME=\"Say \\\"Hi\\\"\"\nVERSION=\"1 (x)\"\n")),
                 QStringLiteral("Say \"Hi\" 1 (x)"));
        // An empty map falls back to the plain "Linux", so the version line always has a system
        // name to show.
        QCOMPARE(OperatingSystem::versionSummary(std::map<QString, QString>()), QStringLiteral("Linux"));
        QVERIFY(!OperatingSystem::versionSummary().isEmpty());
    }
};

VELOR_TEST(RemoteConfigTest)
#include "RemoteConfigTest.moc"
