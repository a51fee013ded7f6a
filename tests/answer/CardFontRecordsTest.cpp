/*
 * Feeds small hand-written inputs to the functions that read and write the card-font records and
 * compares the results. It needs no network and no font database, and only the file-type test
 * touches the disk. The tables hold rows on both sides of each rule's edge. Together they fix one
 * contrast: a malformed answer from the backend is an error, while a damaged state simply reads as
 * an empty one.
 */
#include "answer/CardFontRecords.h"
#include "core/Json.h"
#include "support/TestRegistry.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// 64 lower-case hex digits, the length of a SHA-256 in hex.
const QString kDigest = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

QByteArray answerWith(const QString &url, qint64 bytes, const QString &sha)
{
    return Json::encode(Json::Value{{"font", {{"id", "f1"}, {"name", "Card"}, {"url", Json::utf8(url)}, {"bytes", bytes}, {"sha256", Json::utf8(sha)}}}});
}

} // namespace

// The card-font records: the backend's answer, the state file, file names and file types.
class CardFontRecordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodesResponses_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");  // empty: decodes
        QTest::addColumn<QString>("digest"); // of the decoded font; empty: no font
        const QString https = QStringLiteral("https://cdn.example.com/card.otf");
        QTest::newRow("null font") << QByteArray(R"({"font": null})") << QString() << QString();
        // A missing key is an error, unlike the null above, which means that there is no font.
        QTest::newRow("no font key") << QByteArray("{}") << QStringLiteral("cards/font: no font key") << QString();
        // Upper case is accepted but comes out in lower case, the form that cardFontFileStem asks
        // for in file names.
        QTest::newRow("upper-case digest") << answerWith(https, 10, kDigest.toUpper()) << QString() << kDigest;
        // One digit fewer or more than 64 is refused.
        QTest::newRow("63 digits") << answerWith(https, 10, kDigest.left(63)) << QStringLiteral("cards/font: bad font") << QString();
        QTest::newRow("65 digits") << answerWith(https, 10, kDigest + u'0') << QStringLiteral("cards/font: bad font") << QString();
        // The length is still 64 here, so the letter is what gets it refused.
        QTest::newRow("letter g") << answerWith(https, 10, u'g' + kDigest.mid(1)) << QStringLiteral("cards/font: bad font") << QString();
        // The smallest size accepted is 1, as the rows below show.
        QTest::newRow("bytes 0") << answerWith(https, 0, kDigest) << QStringLiteral("cards/font: bad font") << QString();
        QTest::newRow("bytes -1") << answerWith(https, -1, kDigest) << QStringLiteral("cards/font: bad font") << QString();
        // The scheme is compared without regard to case; http and https pass, ftp and a URL
        // without a scheme do not.
        QTest::newRow("HTTPS in capitals") << answerWith(QStringLiteral("HTTPS://cdn.example.com/c.ttf"), 1, kDigest) << QString() << kDigest;
        QTest::newRow("http") << answerWith(QStringLiteral("http://cdn.example.com/c.ttf"), 1, kDigest) << QString() << kDigest;
        QTest::newRow("ftp") << answerWith(QStringLiteral("ftp://cdn.example.com/c.ttf"), 1, kDigest) << QStringLiteral("cards/font: bad font") << QString();
        QTest::newRow("no scheme") << answerWith(QStringLiteral("cdn.example.com/c.ttf"), 1, kDigest) << QStringLiteral("cards/font: bad font") << QString();
    }
    void decodesResponses()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(QString, digest);
        // Both ways out are checked: a row that should fail but decodes stops at the QVERIFY2, and
        // a row that should decode but throws has its message compared with an empty error.
        try {
            const std::optional<RemoteCardFont> font = decodeCardFontResponse(body);
            QVERIFY2(error.isEmpty(), "decoded, but should fail");
            QCOMPARE(font ? font->sha256 : QString(), digest);
            if (font) {
                QCOMPARE(font->id, QStringLiteral("f1"));
                QCOMPARE(font->bytes >= 1, true);
            }
        } catch (const CardFontDecodeError &failure) {
            QCOMPARE(QString::fromUtf8(failure.what()), error);
        }
    }

    void missingFontKeyIsTheDecodersError()
    {
        // The font object is there but lacks name, url, bytes and sha256. That raises the JSON
        // decoder's own exception, not the bad font message of the table above.
        QVERIFY_THROWS_EXCEPTION(Json::DecodingError, decodeCardFontResponse(R"({"font": {"id": "f1"}})"));
    }

    void fileStems_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ttf") << kDigest + QStringLiteral(".ttf") << true;
        QTest::newRow("otf") << kDigest + QStringLiteral(".otf") << true;
        QTest::newRow("capitals") << kDigest + QStringLiteral(".TTF") << false;
        // The name must match as a whole, so a valid name with something before or after it is
        // refused.
        QTest::newRow("further extension") << kDigest + QStringLiteral(".ttf.download") << false;
        QTest::newRow("two points") << kDigest + QStringLiteral("..ttf") << false;
        QTest::newRow("upper-case digest") << kDigest.toUpper() + QStringLiteral(".ttf") << false;
        QTest::newRow("state file") << QStringLiteral("state.json") << false;
        QTest::newRow("path") << QStringLiteral("../") + kDigest + QStringLiteral(".ttf") << false;
    }
    void fileStems()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(cardFontFileStem(name), valid ? std::optional<QString>(kDigest) : std::nullopt);
    }

    void magicBytes_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("extension");
        // One byte short of the four that tell the type.
        QTest::newRow("3 bytes") << QByteArray("OTT") << QString();
        QTest::newRow("OTTO") << QByteArray("OTTO and more") << QStringLiteral("otf");
        // The explicit length is needed: without it the QByteArray would end at the first zero
        // byte and be empty.
        QTest::newRow("00010000") << QByteArray("\x00\x01\x00\x00\x00", 5) << QStringLiteral("ttf");
        QTest::newRow("true") << QByteArray("true") << QStringLiteral("ttf");
        QTest::newRow("ttcf") << QByteArray("ttcf....") << QString();
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void magicBytes()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, extension);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("f")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        const std::optional<QByteArray> head = readFileHead(file.fileName());
        // An empty file still yields a head, one of no bytes, while a missing file gives nullopt.
        QVERIFY(head);
        QCOMPARE(cardFontFileExtension(*head).value_or(QString()), extension);
        QCOMPARE(readFileHead(dir.filePath(QStringLiteral("missing"))), std::nullopt);
    }

    void stateRoundTrip()
    {
        // A fraction of .25 is exact in binary, so the encoded text can be compared literally.
        const CardFontState settled{std::nullopt, std::nullopt, 1767225600.25};
        QCOMPARE(settled.encode(), QByteArray(R"({"settledAt":1767225600.25})"));
        QCOMPARE(CardFontState::decode(settled.encode()), settled);

        const CardFontState full{CardFontState::Current{kDigest, kDigest + QStringLiteral(".otf"), QStringLiteral("EBGaramond12-Regular")},
                                 CardFontFailure{kDigest, 12.5, std::nullopt}, 99.0};
        QCOMPARE(CardFontState::decode(full.encode()), full);
        // Absent values are left out of the text rather than written as null.
        QVERIFY(!full.encode().contains("installStamp"));
        QVERIFY(!full.encode().contains("null"));
    }

    void damagedStateIsEmpty_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not JSON") << QByteArray("{");
        // settledAt is fine by itself, but one bad part voids the whole state, so the 5 is dropped
        // too.
        QTest::newRow("current without postScriptName") << QByteArray(R"({"current": {"sha256": "a", "fileName": "b"}, "settledAt": 5})");
        QTest::newRow("failure without at") << QByteArray(R"({"failure": {"sha256": "a"}, "settledAt": 5})");
        QTest::newRow("settledAt as text") << QByteArray(R"({"settledAt": "5"})");
    }
    void damagedStateIsEmpty()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(CardFontState::decode(bytes), CardFontState());
    }

    void nullsReadAsAbsent()
    {
        // When reading, null and a missing key mean the same, although encode() leaves the key
        // out.
        QCOMPARE(CardFontState::decode(R"({"current": null, "failure": {"sha256": "a", "at": 1, "installStamp": null}, "settledAt": null})"),
                 (CardFontState{std::nullopt, CardFontFailure{QStringLiteral("a"), 1, std::nullopt}, std::nullopt}));
    }
};

VELOR_TEST(CardFontRecordsTest)
#include "CardFontRecordsTest.moc"
