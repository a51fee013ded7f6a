/*
 * Checks the headers that applyCommonHeaders puts on a request, the device identity and host name
 * helpers, and the reading of values from responses. Table-driven tests come in pairs: a slot
 * ending in _data fills rows, and the slot of the same name fetches one row and compares. The
 * stored sync setting and the sync provider are shared by the process, so a test installs its own
 * before it calls applyCommonHeaders and they are taken out again afterwards. One test talks to a
 * local HTTP server, so that its response headers pass through Qt's network stack.
 */
#include "network/CommonHeaders.h"
#include "network/DeviceIdentity.h"
#include "network/HTTPResponse.h"
#include "network/ServerMessage.h"

#include "core/Text.h"
#include "platform/preferences/Preferences.h"
#include "platform/system/ComputerName.h"
#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// QTest::addColumn and QFETCH find a column's type through Qt's meta-type system, so the optional
// types used as columns are declared to it here.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

// Accepts upper-case digits only and is anchored at both ends, so braces or a lower-case id do not
// match. It is meant for freshly created ids; a stored id may be written differently.
const QRegularExpression kUpperUUID(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));

// Installs an in-memory standard preferences domain for one test.
class StandardPreferencesScope {
public:
    // Only a raw pointer is handed over. The scope remains the owner, so it must outlive every use
    // of the standard preferences in the test.
    StandardPreferencesScope() : m_preferences(Preferences::inMemory()) { Preferences::setStandard(m_preferences.get()); }
    // The destructor body runs before m_preferences is destroyed, so the standard pointer is
    // cleared while the store still exists. It is set to null, not to an earlier value, so these
    // scopes must not be nested.
    ~StandardPreferencesScope() { Preferences::setStandard(nullptr); }
    Preferences &operator*() { return *m_preferences; }
    Preferences *operator->() { return m_preferences.get(); }

private:
    std::unique_ptr<Preferences> m_preferences;
};

// Qt lists raw headers in the order in which they were set, which is what lets a test check order
// as well as presence.
QList<QByteArray> headerNames(const QNetworkRequest &request)
{
    return request.rawHeaderList();
}

} // namespace

// QTest finds the private slots through the meta-object and runs them as tests, except for
// cleanup() and the slots ending in _data, which it calls around them.
class CommonHeadersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this after each test function and each data row, also after a failure. It drops
    // the provider from installedSwitchWins, whose lambda refers to a local variable that is gone
    // by then.
    void cleanup() { installHistorySyncProvider({}); }

    void headersInOrder()
    {
        TestHelpers::L10nScope english(AppLanguage::english);
        // The sync header is sent only when the switch is off, so storing false is what makes all
        // five headers appear in this test.
        english.preferences().setValue(QStringLiteral("velor.history.sync"), false);
        QNetworkRequest request(QUrl(QStringLiteral("https://api.example.com/me/quota")));
        applyCommonHeaders(request, QStringLiteral("tok.en-1"), QStringLiteral("6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F"),
                           QStringLiteral("Zoë's Mac"));
        // Comparing whole lists fails on a missing, additional or reordered header. The
        // parentheses keep the commas of the braced list from being read as macro arguments.
        QCOMPARE(headerNames(request), (QList<QByteArray>{"Authorization", "X-Velor-Device", "X-Velor-Device-Name",
                                                           "X-Velor-History-Sync", "X-Velor-Locale"}));
        QCOMPARE(request.rawHeader("Authorization"), QByteArray("Bearer tok.en-1"));
        QCOMPARE(request.rawHeader("X-Velor-Device"), QByteArray("6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F"));
        // The name is percent-encoded from its UTF-8 bytes: "ë" is C3 AB and becomes %C3%AB, the
        // apostrophe becomes %27, and the space becomes %20 rather than a plus sign.
        QCOMPARE(request.rawHeader("X-Velor-Device-Name"), QByteArray("Zo%C3%AB%27s%20Mac"));
        QCOMPARE(request.rawHeader("X-Velor-History-Sync"), QByteArray("off"));
        QCOMPARE(request.rawHeader("X-Velor-Locale"), QByteArray("en"));
    }

    void localeHeader_data()
    {
        QTest::addColumn<QString>("choice"); // empty: follow the system
        QTest::addColumn<bool>("onlySimplifiedChinese");
        QTest::addColumn<QByteArray>("expected"); // empty: no header
        QTest::newRow("japanese") << QStringLiteral("ja") << false << QByteArray("ja");
        QTest::newRow("traditional chinese") << QStringLiteral("zh-Hant") << false << QByteArray("zh-Hant");
        QTest::newRow("simplified chinese among several") << QStringLiteral("zh-Hans") << false << QByteArray("zh-Hans");
        // This row expects no header at all, unlike the row above, where zh-Hans is chosen
        // explicitly and is sent.
        QTest::newRow("only simplified chinese") << QString() << true << QByteArray();
    }

    void localeHeader()
    {
        QFETCH(QString, choice);
        QFETCH(bool, onlySimplifiedChinese);
        QFETCH(QByteArray, expected);
        // The two cases need different constructors, and the scope has to stay alive past the if
        // statement so that it is still in force when the headers are applied.
        std::unique_ptr<TestHelpers::L10nScope> scope;
        if (onlySimplifiedChinese)
            scope = std::make_unique<TestHelpers::L10nScope>(QMap<QString, QString>(), QStringList{QStringLiteral("en-US")});
        else
            scope = std::make_unique<TestHelpers::L10nScope>(AppLanguages::fromCode(choice));
        QNetworkRequest request;
        applyCommonHeaders(request, QStringLiteral("t"), QStringLiteral("d"), QStringLiteral("n"));
        // rawHeader() returns an empty array for a header that is not set, so presence is checked
        // separately; otherwise a header sent with an empty value would pass for an absent one.
        QCOMPARE(request.hasRawHeader("X-Velor-Locale"), !expected.isEmpty());
        QCOMPARE(request.rawHeader("X-Velor-Locale"), expected);
    }

    void historySyncSwitch_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: absent
        QTest::addColumn<bool>("off");
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("true") << QVariant(true) << false;
        QTest::newRow("false") << QVariant(false) << true;
        // Only a stored Boolean false switches sync off. Values that merely look false, such as
        // the text "false" or the number 0, leave it on, just like an absent entry.
        QTest::newRow("string false is not a Boolean") << QVariant(QStringLiteral("false")) << false;
        QTest::newRow("integer 0 is not a Boolean") << QVariant(0) << false;
    }

    void historySyncSwitch()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, off);
        StandardPreferencesScope preferences;
        // Each value is stored under its own type, since the type is what the rows are about. An
        // invalid QVariant matches no branch, so nothing is stored for the "absent" row.
        if (stored.typeId() == QMetaType::Bool)
            preferences->setValue(QStringLiteral("velor.history.sync"), stored.toBool());
        else if (stored.typeId() == QMetaType::QString)
            preferences->setValue(QStringLiteral("velor.history.sync"), stored.toString());
        else if (stored.typeId() == QMetaType::Int)
            preferences->setValue(QStringLiteral("velor.history.sync"), stored.toInt());

        QNetworkRequest request;
        // A request that still carries the header from an earlier decoration loses it when sync is on.
        request.setRawHeader("X-Velor-History-Sync", "off");
        applyCommonHeaders(request, QStringLiteral("t"), QStringLiteral("d"), QStringLiteral("n"));
        QCOMPARE(request.hasRawHeader("X-Velor-History-Sync"), off);
        if (off)
            QCOMPARE(request.rawHeader("X-Velor-History-Sync"), QByteArray("off"));
    }

    void installedSwitchWins()
    {
        // The store stays empty, which on its own means that sync is on, so the "off" seen below
        // can come only from the provider.
        StandardPreferencesScope preferences;
        bool enabled = false;
        // Capturing by reference lets the test flip the switch after installation. The second call
        // must see the new value, so the provider has to be asked on every decoration and its
        // answer not kept.
        installHistorySyncProvider([&enabled] { return enabled; });
        QNetworkRequest request;
        applyCommonHeaders(request, QStringLiteral("t"), QStringLiteral("d"), QStringLiteral("n"));
        QCOMPARE(request.rawHeader("X-Velor-History-Sync"), QByteArray("off"));
        enabled = true;
        // The same request is decorated again, so the "off" from the first pass has to be removed
        // and not just left unset.
        applyCommonHeaders(request, QStringLiteral("t"), QStringLiteral("d"), QStringLiteral("n"));
        QVERIFY(!request.hasRawHeader("X-Velor-History-Sync"));
    }

    void deviceName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plain") << QStringLiteral("Studio") << QByteArray("Studio");
        QTest::newRow("unreserved stay plain") << QStringLiteral("a-b.c_d~e") << QByteArray("a-b.c_d~e");
        QTest::newRow("apostrophe, space, umlaut") << QStringLiteral("Zoë's Mac") << QByteArray("Zo%C3%AB%27s%20Mac");
        QTest::newRow("trimmed") << QStringLiteral("  \tStudio\n") << QByteArray("Studio");
        // A name that is empty, or blank once trimmed, is replaced by "Mac", so the header always
        // has a value.
        QTest::newRow("empty") << QString() << QByteArray("Mac");
        QTest::newRow("blank") << QStringLiteral(" \n\t ") << QByteArray("Mac");
        // Each of the five characters takes three bytes in UTF-8, which gives fifteen escapes; the
        // first character is E5 BC A0.
        QTest::newRow("chinese") << QStringLiteral("张三的电脑") << QByteArray("%E5%BC%A0%E4%B8%89%E7%9A%84%E7%94%B5%E8%84%91");
        // The percent sign is escaped too, as %25. Left plain, "%h" could not be decoded back to
        // the original name.
        QTest::newRow("reserved characters") << QStringLiteral("a/b?c#d&e=f+g%h") << QByteArray("a%2Fb%3Fc%23d%26e%3Df%2Bg%25h");
    }

    void deviceName()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, expected);
        QCOMPARE(deviceNameHeaderValue(name), expected);
    }

    // The 60-character cut counts what users see as characters: a decomposed "é" is one, and a
    // flag is one, so neither is ever split.
    void deviceNameCutAt60Characters()
    {
        // Builds 70 visible characters out of 210 UTF-16 units: 35 pairs of "e" and a combining
        // accent, then 35 flags of four units each. A cut at 60 keeps all 35 letters and 25 flags,
        // whereas cutting by units would stop after 30 letters.
        QString name;
        for (int i = 0; i < 35; ++i)
            name += QStringLiteral("e\u0301");
        for (int i = 0; i < 35; ++i)
            name += QStringLiteral("🇨🇳");
        QCOMPARE(Text::graphemeCount(name), 70);
        // The limit applies to the name and not to its longer percent-encoded form, so the value
        // is decoded before its characters are counted.
        const QString sent = QUrl::fromPercentEncoding(deviceNameHeaderValue(name));
        QCOMPARE(Text::graphemeCount(sent), 60);
        QCOMPARE(sent, Text::prefixGraphemes(name, 60));
        QVERIFY(sent.endsWith(QStringLiteral("🇨🇳")));

        // With plain ASCII one character is one unit and one byte: of 62 characters the first 60
        // stay and "yz" is dropped.
        const QString exactly60(60, QLatin1Char('x'));
        QCOMPARE(deviceNameHeaderValue(exactly60 + QStringLiteral("yz")), exactly60.toLatin1());
    }

    void deviceIdentityCreatesAndKeepsAnId()
    {
        auto preferences = Preferences::inMemory();
        const auto name = [] { return std::optional<QString>(QStringLiteral("Zoë's Laptop")); };
        // Nothing is stored yet, so this call has to create an id and write it back under
        // velor.deviceId.
        const DeviceIdentity first = DeviceIdentity::load(*preferences, name);
        QVERIFY2(kUpperUUID.match(first.deviceId).hasMatch(), qPrintable(first.deviceId));
        QCOMPARE(preferences->stringValue(QStringLiteral("velor.deviceId")), std::optional<QString>(first.deviceId));
        QCOMPARE(first.deviceName, QStringLiteral("Zoë's Laptop"));

        // Loading again from the same store must find the saved id. If the first call had not
        // saved it, a newly created id would differ and the comparison would fail.
        const DeviceIdentity second = DeviceIdentity::load(*preferences, name);
        QCOMPARE(second, first);
    }

    void deviceIdentityReplacesAMalformedId_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("not a UUID") << QVariant(QStringLiteral("not-a-uuid"));
        QTest::newRow("empty") << QVariant(QString());
        // QUuid itself can parse the form with braces, so this row makes sure that only the bare
        // 36-character form is kept.
        QTest::newRow("braces") << QVariant(QStringLiteral("{6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F}"));
        QTest::newRow("one digit short") << QVariant(QStringLiteral("6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5"));
        QTest::newRow("not a string") << QVariant(42);
    }

    void deviceIdentityReplacesAMalformedId()
    {
        QFETCH(QVariant, stored);
        auto preferences = Preferences::inMemory();
        // The number is stored as a number. Going through toString() would store the text "42" and
        // turn this row into another case of a malformed string.
        if (stored.typeId() == QMetaType::Int)
            preferences->setValue(QStringLiteral("velor.deviceId"), stored.toInt());
        else
            preferences->setValue(QStringLiteral("velor.deviceId"), stored.toString());
        const DeviceIdentity identity = DeviceIdentity::load(*preferences, {});
        QVERIFY2(kUpperUUID.match(identity.deviceId).hasMatch(), qPrintable(identity.deviceId));
        // The replacement must also be written back, or the device would get a new id on the next
        // load.
        QCOMPARE(preferences->stringValue(QStringLiteral("velor.deviceId")), std::optional<QString>(identity.deviceId));
    }

    void deviceIdentityKeepsAStoredUUIDAsWritten()
    {
        auto preferences = Preferences::inMemory();
        // A lower-case id is valid and is returned unchanged, although new ids are upper case.
        // Converting it would change the id that an existing installation sends.
        const QString stored = QStringLiteral("6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f");
        preferences->setValue(QStringLiteral("velor.deviceId"), stored);
        QCOMPARE(DeviceIdentity::load(*preferences, {}).deviceId, stored);
    }

    void deviceIdentityNameFallsBackToMac()
    {
        auto preferences = Preferences::inMemory();
        // A source that returns no name and one that returns an empty name both lead to the same
        // fallback.
        QCOMPARE(DeviceIdentity::load(*preferences, [] { return std::optional<QString>(); }).deviceName, QStringLiteral("Mac"));
        QCOMPARE(DeviceIdentity::load(*preferences, [] { return std::optional<QString>(QString()); }).deviceName,
                 QStringLiteral("Mac"));
    }

    void processWideIdentityIsWorkedOutOnce()
    {
        StandardPreferencesScope preferences;
        // The last check needs the first call of deviceIdentity() in the process to happen under
        // this scope, because the id is then written to these preferences. Calling it in an
        // earlier test would leave this store empty.
        const DeviceIdentity &identity = deviceIdentity();
        // Comparing addresses shows that both calls return the same object, not merely two equal
        // ones.
        QCOMPARE(&deviceIdentity(), &identity);
        QVERIFY(!identity.deviceName.isEmpty());
        QCOMPARE(preferences->stringValue(QStringLiteral("velor.deviceId")), std::optional<QString>(identity.deviceId));
    }

    void prettyHostName_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<std::optional<QString>>("expected");
        auto some = [](const char *text) { return std::optional<QString>(QString::fromUtf8(text)); };
        QTest::newRow("double quoted") << QByteArray("PRETTY_HOSTNAME=\"Zoë's Laptop\"\nICON_NAME=computer-laptop\n") << some("Zoë's Laptop");
        QTest::newRow("single quoted") << QByteArray("ICON_NAME=x\nPRETTY_HOSTNAME='Studio Mac'\n") << some("Studio Mac");
        QTest::newRow("unquoted") << QByteArray("PRETTY_HOSTNAME=Studio") << some("Studio");
        // Without the C++ escapes the file line reads PRETTY_HOSTNAME="Say \"hi\"", so the outer
        // quotes are removed and the inner ones lose their backslashes.
        QTest::newRow("escaped quote") << QByteArray("PRETTY_HOSTNAME=\"Say \\\"hi\\\"\"\n") << some("Say \"hi\"");
        QTest::newRow("empty value") << QByteArray("PRETTY_HOSTNAME=\"\"\n") << std::optional<QString>();
        // A value of spaces counts as no name, so callers get an empty optional here just as they
        // do for a missing entry.
        QTest::newRow("blank value") << QByteArray("PRETTY_HOSTNAME=\"  \"\n") << std::optional<QString>();
        QTest::newRow("no entry") << QByteArray("ICON_NAME=computer\nCHASSIS=laptop\n") << std::optional<QString>();
        QTest::newRow("commented out") << QByteArray("# PRETTY_HOSTNAME=Old\n") << std::optional<QString>();
    }

    void prettyHostName()
    {
        QFETCH(QByteArray, file);
        QFETCH(std::optional<QString>, expected);
        QTemporaryDir dir;
        QFile info(dir.filePath(QStringLiteral("machine-info")));
        QVERIFY(info.open(QIODevice::WriteOnly));
        info.write(file);
        // Closing flushes the buffered bytes to disk; the function under test opens the file again
        // by its name.
        info.close();
        QCOMPARE(ComputerName::prettyHostName(info.fileName()), expected);
        // A file that does not exist gives an empty optional, the same result as a file without
        // the entry.
        QCOMPARE(ComputerName::prettyHostName(dir.filePath(QStringLiteral("missing"))), std::optional<QString>());
    }

    void intHeaderValue_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("value");
        QTest::addColumn<qint64>("expected");
        // The typed parameter turns both std::nullopt and a plain QByteArray into the column's
        // optional type. Streaming them directly would give QTest a type that does not match the
        // column.
        auto row = [](const char *tag, std::optional<QByteArray> value, qint64 expected) {
            QTest::newRow(tag) << value << expected;
        };
        row("absent", std::nullopt, 0);
        row("empty", QByteArray(""), 0);
        row("plain", QByteArray("412"), 412);
        row("plus sign", QByteArray("+120"), 120);
        row("minus sign", QByteArray("-5"), -5);
        row("zero", QByteArray("0"), 0);
        row("sign only", QByteArray("+"), 0);
        // At most one leading sign is accepted, and the whole value must be a number: spaces,
        // fractions and unit suffixes give 0 and not a partial result such as 12.
        row("two signs", QByteArray("+-1"), 0);
        row("space", QByteArray(" 12"), 0);
        row("fraction", QByteArray("12.5"), 0);
        row("suffix", QByteArray("12ms"), 0);
        // Both ends of the 64-bit range are still read exactly. One step beyond either end gives
        // 0, not the nearest limit and not a wrapped value.
        row("largest", QByteArray("9223372036854775807"), std::numeric_limits<qint64>::max());
        row("smallest", QByteArray("-9223372036854775808"), std::numeric_limits<qint64>::min());
        row("too large", QByteArray("9223372036854775808"), 0);
        row("too small", QByteArray("-9223372036854775809"), 0);
        row("far too large", QByteArray("123456789012345678901234567890"), 0);
    }

    void intHeaderValue()
    {
        QFETCH(std::optional<QByteArray>, value);
        QFETCH(qint64, expected);
        // The leading :: is required, because inside the class the plain name refers to this test
        // slot and hides the free function.
        QCOMPARE(::intHeaderValue(value), expected);
    }

    // Header names of a real response compare without regard to case.
    void responseHeadFromARealReply()
    {
        QTcpServer server;
        // Port 0 lets the system pick a free port, which is read back below when the request URL
        // is built.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
            QTcpSocket *socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                // The headers mix upper and lower case, a signed number, a value that is no number
                // and padding around "en". Content-Length matches the two bytes of the body.
                socket->write("HTTP/1.1 200 OK\r\nX-ASR-MS: +120\r\nx-polish-ms: oops\r\nX-Velor-Message-Lang:  en \r\n"
                              "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
                socket->disconnectFromHost();
            });
        });
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/dictate").arg(server.serverPort())))));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        // Server and client share this thread, so the connection is accepted and answered only
        // while wait() runs the event loop.
        QVERIFY(finished.wait(10000));
        const auto head = HTTPResponse::from(*reply);
        QVERIFY(head);
        QCOMPARE(head->statusCode(), 200);
        QCOMPARE(head->url().path(), QStringLiteral("/dictate"));
        // The lookup names differ in case from those the server wrote. An unreadable value and a
        // header that was never sent both give 0.
        QCOMPARE(::intHeaderValue("x-asr-ms", *head), 120);
        QCOMPARE(::intHeaderValue("X-Polish-Ms", *head), 0);
        QCOMPARE(::intHeaderValue("x-total-ms", *head), 0);
        QCOMPARE(ServerMessage::langFrom(head), std::optional<QString>(QStringLiteral("en")));
    }

    void messageLanguage()
    {
        auto response = [](QList<HTTPResponse::Header> headers) {
            return std::optional<HTTPResponse>(HTTPResponse(QUrl(QStringLiteral("https://a.example/x")), 403, std::move(headers)));
        };
        QCOMPARE(ServerMessage::langFrom(std::nullopt), std::optional<QString>());
        QCOMPARE(ServerMessage::langFrom(response({})), std::optional<QString>());
        // A header with nothing but white space counts as no language, while white space around a
        // real value is trimmed, as the next check shows.
        QCOMPARE(ServerMessage::langFrom(response({{"X-Velor-Message-Lang", " \t"}})), std::optional<QString>());
        QCOMPARE(ServerMessage::langFrom(response({{"x-velor-message-lang", "zh-Hans\n"}})),
                 std::optional<QString>(QStringLiteral("zh-Hans")));

        QCOMPARE(ServerMessage(QStringLiteral(" text "), QStringLiteral(" en ")).lang, std::optional<QString>(QStringLiteral("en")));
        // The constructor trims the language but keeps the text as received; the text is trimmed
        // only when displayText() returns it.
        QCOMPARE(ServerMessage(QStringLiteral(" text "), QStringLiteral(" en ")).text, QStringLiteral(" text "));
        QCOMPARE(ServerMessage(QStringLiteral("x"), QStringLiteral("\n")).lang, std::optional<QString>());
    }

    void displayText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("lang");
        QTest::addColumn<QString>("expected");
        const auto none = std::optional<QString>();
        const auto en = std::optional<QString>(QStringLiteral("en"));
        // Without a language, text is shown only if it contains a character from U+4E00 to U+9FFF;
        // otherwise the fallback is used. With a language, any text that is not blank is shown.
        // Either way the result is trimmed.
        QTest::newRow("chinese without lang") << QStringLiteral("  服务繁忙 \n") << none << QStringLiteral("服务繁忙");
        QTest::newRow("english without lang") << QStringLiteral("Server busy") << none << QStringLiteral("FALLBACK");
        QTest::newRow("english with lang") << QStringLiteral(" Server busy ") << en << QStringLiteral("Server busy");
        QTest::newRow("blank with lang") << QStringLiteral("  ") << en << QStringLiteral("FALLBACK");
        QTest::newRow("kana only") << QStringLiteral("サーバー") << none << QStringLiteral("FALLBACK");
        // One character in the range is enough, even after a Latin letter. This row and the next
        // two pin down the limits: U+4E00 and U+9FFF count, U+A000 does not.
        QTest::newRow("first ideograph") << QStringLiteral("a\u4E00") << none << QStringLiteral("a\u4E00");
        QTest::newRow("last ideograph") << QStringLiteral("\u9FFF") << none << QStringLiteral("\u9FFF");
        QTest::newRow("beyond the range") << QStringLiteral("\uA000") << none << QStringLiteral("FALLBACK");
        // This character lies outside the 16-bit range and is held as two surrogates, neither of
        // which falls between U+4E00 and U+9FFF.
        QTest::newRow("supplementary ideograph") << QStringLiteral("𠀀") << none << QStringLiteral("FALLBACK");
    }

    void displayText()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, lang);
        QFETCH(QString, expected);
        QCOMPARE(ServerMessage(text, lang).displayText(QStringLiteral("FALLBACK")), expected);
    }
};

// The class is declared in a .cpp file, so the moc output included below is needed to supply its
// meta-object code.
VELOR_TEST(CommonHeadersTest)
#include "CommonHeadersTest.moc"
