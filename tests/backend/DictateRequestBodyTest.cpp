/*
 * Checks how a DictateRequest becomes a multipart body and a JSON context object, and how long the
 * request may take. Each test starts from plainRequest(), changes a few fields or preferences and
 * compares the result with literal text. The context depends on more than the request: the
 * standard preferences and the stored session count as well, so init() sets up both and cleanup()
 * takes them down. The data-driven context test carries its changes as functions, which run only
 * after init() has made the preferences for that row.
 */
#include "backend/DictateRequest.h"
#include "account/SessionTokenStore.h"
#include "network/SessionKeychain.h"
#include "settings/SettingsKeys.h"
#include "speech/LocalVoice.h"

#include "fakes/FakeKeychain.h"
#include "support/TestRegistry.h"

#include "platform/preferences/Preferences.h"

#include <QtTest>

#include <functional>

namespace {

using Arrange = std::function<void(DictateRequest &, Preferences &)>;

// The same token is stored as the session in init() and passed to the body builder, so by default
// the request belongs to the signed-in account.
const QString kToken = QStringLiteral("token-of-this-account");
// A fixed boundary makes the whole body predictable, which the byte-for-byte comparison needs.
const QString kBoundary = QStringLiteral("Boundary-6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F");

// The smallest request the tests use. Its audio path names no real file, as the tests hand the
// audio bytes over separately. The dictionary is filled so that its key and its order show up in
// the expected contexts.
DictateRequest plainRequest()
{
    DictateRequest request;
    request.audioURL = QUrl::fromLocalFile(QStringLiteral("/nonexistent/recording.wav"));
    request.dictionary = {QStringLiteral("Velor"), QStringLiteral("向量")};
    return request;
}

// Serves in two roles: as the preference that turns history hints on, and as the mark on a recent
// dictation that says whose it is.
QString thisAccountsHintsKey()
{
    return LocalVoice::historyHintsKey(kToken);
}

} // namespace

// Lets QtTest hold the std::function in a data column. The macro specializes a Qt template, so it
// has to stand outside the unnamed namespace and after the alias.
Q_DECLARE_METATYPE(Arrange)

// The multipart body of a dictation, byte for byte, and its context object.
class DictateRequestBodyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_preferences = Preferences::inMemory();
        // Only a bare pointer is handed over. m_preferences keeps the ownership and must not be
        // released while it is the standard.
        Preferences::setStandard(m_preferences.get());
        // The fake has to be in place before the token is saved a few lines on.
        m_keychain = std::make_unique<FakeKeychainScope>();
        StoredToken stored;
        stored.token = kToken;
        stored.expiresAt = 4'000'000'000.0;
        SessionKeychain::lockedSave(stored, SessionTokenStore::current());
    }

    void cleanup()
    {
        // Cleared before m_preferences is released, or the standard would point at a destroyed
        // object.
        Preferences::setStandard(nullptr);
        m_keychain.reset();
        m_preferences.reset();
    }

    void timeout_data()
    {
        // The rows fit 60 seconds plus half the length of the recording, at most 300. A missing,
        // zero or negative length leaves the plain 60.
        QTest::addColumn<std::optional<qint64>>("durationMs");
        QTest::addColumn<double>("seconds");
        QTest::newRow("none") << std::optional<qint64>() << 60.0;
        QTest::newRow("zero") << std::optional<qint64>(0) << 60.0;
        QTest::newRow("negative") << std::optional<qint64>(-5000) << 60.0;
        QTest::newRow("one millisecond") << std::optional<qint64>(1) << 60.0005;
        // 60 + 30 / 2 = 75.
        QTest::newRow("30 s") << std::optional<qint64>(30'000) << 75.0;
        QTest::newRow("4 min") << std::optional<qint64>(240'000) << 180.0;
        // Lands exactly on the limit: 60 + 480 / 2 = 300. The hour in the next row would give 1860
        // and is held at 300.
        QTest::newRow("8 min") << std::optional<qint64>(480'000) << 300.0;
        QTest::newRow("an hour") << std::optional<qint64>(3'600'000) << 300.0;
    }

    void timeout()
    {
        QFETCH(std::optional<qint64>, durationMs);
        QFETCH(double, seconds);
        // QCOMPARE allows doubles a tiny relative difference, far smaller than the 0.0005 that
        // sets the one-millisecond row apart from 60.
        QCOMPARE(DictateRequest::timeoutSeconds(durationMs), seconds);
    }

    void wholeBodyByteForByte()
    {
        DictateRequest request = plainRequest();
        request.durationMs = 1500;
        // The callback does nothing. That one is set at all is what adds the "stream" part.
        request.onChunk = [](const QString &) {};
        request.frontmostAppBundleId = QStringLiteral("org/kde.kate");
        request.contextBefore = QStringLiteral("前文 ");
        // The length 9 is given because the literal holds a zero byte, where a plain conversion
        // would stop. The line break and dashes after it resemble a delimiter and must still come
        // through unchanged.
        const AudioUploadPart audio{QByteArray("OPUS\0\r\n--", 9), QStringLiteral("clip.opus"), QStringLiteral("audio/opus")};

        // The order of the parts is fixed too: context, duration, stream, audio, then the closing
        // boundary with its two extra dashes. In the JSON the keys are sorted, slashes are escaped
        // as \/ and the space at the end of contextBefore stays.
        const QByteArray expected = "--" + kBoundary.toUtf8() + "\r\n"
            "Content-Disposition: form-data; name=\"context\"\r\n"
            "Content-Type: application/json\r\n"
            "\r\n"
            + QStringLiteral(R"({"contextBefore":"前文 ","dictionary":["Velor","向量"],"frontmostAppBundleId":"org\/kde.kate","locale":"zh-CN"})").toUtf8()
            + "\r\n"
            "--" + kBoundary.toUtf8() + "\r\n"
            "Content-Disposition: form-data; name=\"duration_ms\"\r\n"
            "\r\n"
            "1500\r\n"
            "--" + kBoundary.toUtf8() + "\r\n"
            "Content-Disposition: form-data; name=\"stream\"\r\n"
            "\r\n"
            "true\r\n"
            "--" + kBoundary.toUtf8() + "\r\n"
            "Content-Disposition: form-data; name=\"audio\"; filename=\"clip.opus\"\r\n"
            "Content-Type: audio/opus\r\n"
            "\r\n"
            + QByteArray("OPUS\0\r\n--", 9) + "\r\n"
            "--" + kBoundary.toUtf8() + "--\r\n";
        QCOMPARE(DictateRequestBody::make(kBoundary, request, kToken, audio), expected);
    }

    // A transcript made on the device replaces the recording: no audio part at all.
    void deviceTranscriptInPlaceOfTheRecording()
    {
        DictateRequest request = plainRequest();
        request.durationMs = 0;
        request.deviceTranscript = DictateUploadForm::DeviceTranscript{QStringLiteral("zh-CN"), QStringLiteral("a/b 你好")};
        const QByteArray body = DictateRequestBody::make(kBoundary, request, kToken, std::nullopt);
        // Only the end is compared, which also proves that the transcript is the last part before
        // the closing boundary.
        const QByteArray expectedTail = "--" + kBoundary.toUtf8() + "\r\n"
            "Content-Disposition: form-data; name=\"device_transcript\"\r\n"
            "Content-Type: application/json\r\n"
            "\r\n"
            + QStringLiteral(R"({"locale":"zh-CN","text":"a\/b 你好"})").toUtf8() + "\r\n"
            "--" + kBoundary.toUtf8() + "--\r\n";
        QVERIFY2(body.endsWith(expectedTail), body.constData());
        // Each absence has its own cause: no audio was passed, a duration of 0 is not sent, and
        // the request has no onChunk.
        QVERIFY(!body.contains("name=\"audio\""));
        QVERIFY(!body.contains("duration_ms"));
        QVERIFY(!body.contains("name=\"stream\""));
    }

    void wavFallbackPart()
    {
        const AudioUploadPart audio{QByteArray("RIFF"), QStringLiteral("clip.wav"), QStringLiteral("audio/wav")};
        const QByteArray body = DictateRequestBody::make(kBoundary, plainRequest(), kToken, audio);
        // The searched text runs from the headers over the blank line to the line break after the
        // data, so a stray byte between them fails the test.
        QVERIFY(body.contains("Content-Disposition: form-data; name=\"audio\"; filename=\"clip.wav\"\r\nContent-Type: audio/wav\r\n\r\nRIFF\r\n"));
    }

    void durationPart_data()
    {
        QTest::addColumn<std::optional<qint64>>("durationMs");
        // An empty value means that the body must not mention the duration at all. 1 is the
        // smallest duration sent.
        QTest::addColumn<QByteArray>("part");
        QTest::newRow("absent") << std::optional<qint64>() << QByteArray();
        QTest::newRow("zero") << std::optional<qint64>(0) << QByteArray();
        QTest::newRow("negative") << std::optional<qint64>(-1) << QByteArray();
        QTest::newRow("one") << std::optional<qint64>(1) << QByteArray("name=\"duration_ms\"\r\n\r\n1\r\n");
    }

    void durationPart()
    {
        QFETCH(std::optional<qint64>, durationMs);
        QFETCH(QByteArray, part);
        DictateRequest request = plainRequest();
        request.durationMs = durationMs;
        const QByteArray body = DictateRequestBody::make(kBoundary, request, kToken, AudioUploadPart{"A", "clip.opus", "audio/opus"});
        if (part.isEmpty())
            QVERIFY(!body.contains("duration_ms"));
        else
            QVERIFY(body.contains(part));
    }

    // The context object: which keys go, with which values, trimmed or not.
    void context_data()
    {
        // The function is only stored here and runs in context(), because init() makes new
        // preferences for each row.
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<QString>("expected");
        // The two keys stand side by side only while no other key sorts between them. "format",
        // "frontmostAppName" and "historyHints" do, so rows with such keys spell out the whole
        // object.
        const QString base = QStringLiteral(R"("dictionary":["Velor","向量"],"locale":"zh-CN")");
        auto spokenEdit = [](DictateRequest &r) { r.refineFor = QStringLiteral("  source text \n"); };
        // Changes a single setting. One value away from its default is enough for the format
        // object to go, with all three flags in it, as the blank refineFor row shows.
        auto allFlagsOff = [](Preferences &p) { p.setValue(SettingsKeys::kDictationNoPunctuationKey, true); };
        auto hintsOn = [](Preferences &p) { p.setValue(thisAccountsHintsKey(), true); };

        QTest::newRow("plain dictation") << Arrange([](DictateRequest &, Preferences &) {}) << "{" + base + "}";
        // An empty list is sent as [], while blank texts such as the custom prompt are dropped.
        QTest::newRow("empty dictionary still sent") << Arrange([](DictateRequest &r, Preferences &) { r.dictionary.clear(); })
                                                     << R"({"dictionary":[],"locale":"zh-CN"})";
        QTest::newRow("persona trimmed, blank left out")
            << Arrange([](DictateRequest &r, Preferences &) {
                   // Filled by position. The first value becomes customPrompt and the third
                   // soulId, both trimmed; the blank one in the middle leaves no key.
                   r.activeSoul = {QStringLiteral("  be brief "), QStringLiteral("   "), QStringLiteral(" soul-1 ")};
               })
            << R"({"customPrompt":"be brief",)" + base + R"(,"soulId":"soul-1"})";
        QTest::newRow("custom prompt of spaces") << Arrange([](DictateRequest &r, Preferences &) { r.activeSoul.customPrompt = "   "; })
                                                 << "{" + base + "}";
        QTest::newRow("spoken edit")
            << Arrange([spokenEdit](DictateRequest &r, Preferences &) {
                   spokenEdit(r);
                   r.refineBounce = true;
                   // Names go out as they are: neither the spaces around "sig" nor the empty entry
                   // are removed. The bounce is sent as the number 1, not as true.
                   r.snippetNames = {QStringLiteral(" sig "), QString()};
               })
            << "{" + base + R"(,"refineBounce":1,"refineFor":"source text","snippetNames":[" sig ",""]})";
        QTest::newRow("spoken edit without snippets or bounce")
            << Arrange([spokenEdit](DictateRequest &r, Preferences &) { spokenEdit(r); })
            << "{" + base + R"(,"refineFor":"source text"})";
        QTest::newRow("spoken edit ignores formatting and hints")
            << Arrange([=](DictateRequest &r, Preferences &p) {
                   // The helpers are captured by copy, since this function runs after
                   // context_data() has returned and references to its locals would dangle.
                   spokenEdit(r);
                   allFlagsOff(p);
                   hintsOn(p);
                   r.recentDictation = RecognitionReference{thisAccountsHintsKey(), QStringLiteral("last")};
               })
            << "{" + base + R"(,"refineFor":"source text"})";
        QTest::newRow("blank refineFor is a dictation")
            << Arrange([=](DictateRequest &r, Preferences &p) {
                   // Nothing is left after trimming, so the bounce and the snippet names are
                   // dropped and the formatting applies again.
                   r.refineFor = QStringLiteral(" \n\t ");
                   r.refineBounce = true;
                   r.snippetNames = {QStringLiteral("sig")};
                   allFlagsOff(p);
               })
            << R"({"dictionary":["Velor","向量"],"format":{"cjkLatinSpace":true,"joiner":true,"noPunctuation":true},"locale":"zh-CN"})";
        QTest::newRow("formatting at its defaults") << Arrange([](DictateRequest &, Preferences &p) {
            // The values are stored explicitly, yet no format object goes: what counts is whether
            // a value differs from its default, not whether it is set.
            p.setValue(SettingsKeys::kDictationCjkLatinSpaceKey, true);
            p.setValue(SettingsKeys::kDictationJoinerKey, true);
            p.setValue(SettingsKeys::kDictationNoPunctuationKey, false);
        }) << "{" + base + "}";
        QTest::newRow("history hints with this account's dictation")
            << Arrange([=](DictateRequest &r, Preferences &p) {
                   hintsOn(p);
                   // Sent because its mark equals this account's key and the hints are on. Both
                   // conditions are needed, as the next two rows show.
                   r.recentDictation = RecognitionReference{thisAccountsHintsKey(), QStringLiteral("上次 a/b")};
               })
            << R"({"dictionary":["Velor","向量"],"historyHints":true,"locale":"zh-CN","recentDictation":"上次 a\/b"})";
        QTest::newRow("another account's dictation left out")
            << Arrange([=](DictateRequest &r, Preferences &p) {
                   // The key made from another token does not match. That drops the dictation
                   // alone; historyHints is still sent.
                   hintsOn(p);
                   r.recentDictation = RecognitionReference{LocalVoice::historyHintsKey(QStringLiteral("other")), "x"};
               })
            << R"({"dictionary":["Velor","向量"],"historyHints":true,"locale":"zh-CN"})";
        QTest::newRow("no hints, no recent dictation")
            << Arrange([=](DictateRequest &r, Preferences &) {
                   r.recentDictation = RecognitionReference{thisAccountsHintsKey(), QStringLiteral("x")};
               })
            << "{" + base + "}";
        QTest::newRow("hints stored as text are off") << Arrange([](DictateRequest &, Preferences &p) {
            // The stored value has to be a boolean; the text "true" does not turn the hints on.
            p.setValue(thisAccountsHintsKey(), QStringLiteral("true"));
        }) << "{" + base + "}";
        // The account name itself never appears in the expected object.
        QTest::newRow("speaker focus is the number 1")
            << Arrange([](DictateRequest &r, Preferences &) { r.speakerFocusAccount = QStringLiteral("acct"); })
            << "{" + base + R"(,"speakerFocus":1})";
        QTest::newRow("surroundings")
            << Arrange([](DictateRequest &r, Preferences &) {
                   // Of these texts only the page title is trimmed. The app name keeps its spaces,
                   // and a contextBefore of three spaces is sent as it is.
                   r.frontmostAppBundleId = QStringLiteral("org.kde.kate");
                   r.frontmostAppName = QStringLiteral(" Kate ");
                   r.browserPageTitle = QStringLiteral("  Docs / Home ");
                   r.contextBefore = QStringLiteral("   ");
                   r.contextAfter = QStringLiteral("后文");
               })
            << R"({"browserPageTitle":"Docs \/ Home","contextAfter":"后文","contextBefore":"   ","dictionary":["Velor","向量"],)"
               R"("frontmostAppBundleId":"org.kde.kate","frontmostAppName":" Kate ","locale":"zh-CN"})";
        QTest::newRow("empty surroundings left out") << Arrange([](DictateRequest &r, Preferences &) {
            r.frontmostAppBundleId = QString();
            r.frontmostAppName = QString();
            r.browserPageTitle = QStringLiteral(" ");
        }) << "{" + base + "}";
    }

    void context()
    {
        QFETCH(Arrange, arrange);
        QFETCH(QString, expected);
        DictateRequest request = plainRequest();
        arrange(request, *m_preferences);
        // Sorted keys give the object one fixed text, so a plain string comparison is enough and
        // also catches any key too many.
        QCOMPARE(QString::fromUtf8(Json::encode(DictateRequestBody::context(request, kToken), {.sortedKeys = true})), expected);
    }

    // Without a stored session there is no history-hints key: neither key is sent.
    void noStoredSessionNoHints()
    {
        // The setting is on and the dictation below carries the matching key, so only the missing
        // session can keep the two keys out.
        m_preferences->setValue(thisAccountsHintsKey(), true);
        SessionKeychain::lockedDelete(SessionTokenStore::current());
        DictateRequest request = plainRequest();
        request.recentDictation = RecognitionReference{thisAccountsHintsKey(), QStringLiteral("x")};
        // The token is still passed in, which shows that it does not replace a stored session.
        const Json::Value context = DictateRequestBody::context(request, kToken);
        QVERIFY(!context.contains("historyHints"));
        QVERIFY(!context.contains("recentDictation"));
    }

private:
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<FakeKeychainScope> m_keychain;
};

VELOR_TEST(DictateRequestBodyTest)
#include "DictateRequestBodyTest.moc"
