// What the clipboard library records of a copy and how its queue behaves: the capture rules in
// their order (the one-time-code pattern also checked by Python's re with the same flags), the
// owner key and the grant, the session read once per session, and the queue's replacement,
// removal, cap and window.

#include "ClipboardFixture.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace std::chrono_literals;
using namespace TestHelpers;

class ClipboardCaptureTest : public QObject {
    Q_OBJECT

    // The pattern cases: text, whether the pattern finds something in it.
    static QList<QPair<QString, bool>> patternCases()
    {
        return {
            {QStringLiteral("123456"), true},
            {QStringLiteral(" 1234 "), true},
            {QStringLiteral("1234\n"), true},
            {QStringLiteral("12345678"), true},
            {QStringLiteral("123"), false},
            {QStringLiteral("123456789"), false},
            {QStringLiteral("验证码 5678"), true},
            {QStringLiteral("您的驗證碼是 5678"), true},
            {QStringLiteral("認証コード: 5678"), true},
            {QStringLiteral("인증 번호 5678"), true},
            {QStringLiteral("Mã xác minh của bạn"), true},
            {QStringLiteral("your OTP is"), true},
            {QStringLiteral("Enter the PIN"), true},
            {QStringLiteral("pin"), true},
            {QStringLiteral("PIN码 0000"), true},
            {QStringLiteral("the wheel keeps spinning"), false},
            {QStringLiteral("a pinned note"), false},
            {QStringLiteral("One-Time Password"), true},
            {QStringLiteral("your verification code"), true},
            {QStringLiteral("Security-Code on the back"), true},
            {QStringLiteral("-----BEGIN RSA PRIVATE KEY-----\nMIIEow"), true},
            {QStringLiteral("-----BEGIN PRIVATE KEY-----"), true},
            {QStringLiteral("-----BEGIN PUBLIC KEY-----"), false},
            {QStringLiteral("Your order 482913 ships tomorrow"), false},
            {QStringLiteral("会议改到 3 点"), false},
        };
    }

private Q_SLOTS:
    void captureRules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("markedSecret");
        QTest::addColumn<bool>("grantStartCount");
        QTest::addColumn<bool>("consent");
        QTest::addColumn<bool>("captured");

        QTest::newRow("100,000 units") << QString(100'000, u'a') << false << false << true << true;
        QTest::newRow("100,001 units") << QString(100'001, u'a') << false << false << true << false;
        QTest::newRow("100,000 units in pairs") << QStringLiteral("😀").repeated(50'000)
                                                 << false << false << true << true;
        QTest::newRow("spaces and line breaks") << QStringLiteral("  \n\t \r\n ") << false << false << true << false;
        QTest::newRow("six digits") << QStringLiteral("123456") << false << false << true << false;
        QTest::newRow("four digits with spaces") << QStringLiteral(" 1234 ") << false << false << true << false;
        QTest::newRow("verification label") << QStringLiteral("验证码 5678") << false << false << true << false;
        QTest::newRow("otp") << QStringLiteral("your OTP is") << false << false << true << false;
        QTest::newRow("pin as a word") << QStringLiteral("my pin is 0000") << false << false << true << false;
        QTest::newRow("spinning") << QStringLiteral("the wheel keeps spinning") << false << false << true << true;
        QTest::newRow("private key") << QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk") << false << false
                                     << true << false;
        QTest::newRow("sentence with six digits") << QStringLiteral("Your order 482913 ships tomorrow") << false << false << true
                                                  << true;
        QTest::newRow("the grant's start count") << QStringLiteral("on the clipboard at the grant") << false << true << true << false;
        QTest::newRow("marked secret") << QStringLiteral("hunter2 is a fine sentence") << true << false << true << false;
        QTest::newRow("no consent") << QStringLiteral("an ordinary sentence") << false << false << false << false;
    }
    void captureRules()
    {
        QFETCH(QString, text);
        QFETCH(bool, markedSecret);
        QFETCH(bool, grantStartCount);
        QFETCH(bool, consent);
        QFETCH(bool, captured);
        ClipboardFixture f(false, consent);
        const QString owner = f.owner();
        QCOMPARE(owner.isEmpty(), !consent);
        // The grant recorded the count the observer had then.
        const qint64 count = grantStartCount ? f.changeCount : f.changeCount + 1;
        f.cloud->capture(text, count, markedSecret);
        const QList<ClipboardCloud::Change> pending = consent ? f.cloud->loadPending(owner) : QList<ClipboardCloud::Change>();
        QCOMPARE(pending.size(), captured ? 1 : 0);
        if (captured) {
            QCOMPARE(pending.first().op, QStringLiteral("copy"));
            QCOMPARE(pending.first().text, std::optional<QString>(text)); // untrimmed, whole
            QCOMPARE(pending.first().id, std::optional<QString>(ClipboardCloud::sha256Hex(text)));
            QCOMPARE(pending.first().at, f.time.clock.nowMs());
        }
        if (!consent) {
            // Nothing was even granted: no owner, no queue anywhere.
            QVERIFY(!f.defaults->contains(ClipboardCloud::kOwnerKey));
            for (const QString &key : f.defaults->keys())
                QVERIFY(!key.startsWith(ClipboardCloud::kPendingKeyPrefix));
        }
    }

    void patternAgreesWithPythonRe()
    {
        QJsonArray texts;
        for (const auto &[text, expected] : patternCases())
            texts.append(text);
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"), QStringLiteral("import json, re, sys\n"
                                                           "job = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
                                                           "pattern = re.compile(job['pattern'], re.IGNORECASE)\n"
                                                           "print(json.dumps([pattern.search(t) is not None for t in job['texts']]))\n")});
        QVERIFY2(python.waitForStarted(30'000), "python3 did not start");
        python.write(QJsonDocument(QJsonObject{{QStringLiteral("pattern"), ClipboardCloud::oneTimeCodePattern()},
                                               {QStringLiteral("texts"), texts}})
                         .toJson());
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished(60'000));
        QCOMPARE(python.exitCode(), 0);
        const QJsonArray answers = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
        const QList<QPair<QString, bool>> cases = patternCases();
        QCOMPARE(answers.size(), cases.size());
        for (qsizetype i = 0; i < cases.size(); ++i) {
            const QString &text = cases[i].first;
            QVERIFY2(ClipboardCloud::containsOneTimeCode(text) == cases[i].second, qPrintable(text));
            QVERIFY2(answers[i].toBool() == cases[i].second, qPrintable(QStringLiteral("python re: ") + text));
        }
    }

    void ownerKeyAndGrant()
    {
        ClipboardFixture f;
        f.baseURL = QUrl(QStringLiteral("https://api.example.test/"));
        // A token of this service names its account: the owner is that account on that backend.
        f.signIn(QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJpc3MiOiAidmVsb3IiLCAic3ViIjogInUxIn0.c2ln"));
        f.changeCount = 7;
        const std::optional<ClipboardCloud::Grant> grant = f.cloud->activeGrant();
        QVERIFY(grant);
        QCOMPARE(grant->owner, QStringLiteral("07f0b66af2e352d58829ee086ea914895c63c12bb7386e5452b3e1e93c76cd0a"));
        QCOMPARE(f.defaults->stringValue(ClipboardCloud::kOwnerKey), std::optional<QString>(grant->owner));
        QCOMPARE(f.defaults->intValue(ClipboardCloud::kStartChangeCountKey), std::optional<qint64>(7));
        QCOMPARE(f.defaults->intValue(ClipboardCloud::kSettingsRevisionKey), std::optional<qint64>(0));
        const std::optional<QString> marker = f.defaults->stringValue(ClipboardCloud::kGrantKey);
        QVERIFY(marker && !QUuid::fromString(*marker).isNull());
        QCOMPARE(f.cloud->recordedChangeCount(), 7);
        // The same scope keeps the grant.
        f.changeCount = 9;
        QVERIFY(f.cloud->activeGrant());
        QCOMPARE(f.defaults->stringValue(ClipboardCloud::kGrantKey), marker);
        QCOMPARE(f.defaults->intValue(ClipboardCloud::kStartChangeCountKey), std::optional<qint64>(7));
    }

    void noGrant_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("settings sync off") << QStringLiteral("settingsSyncOff");
        QTest::newRow("server switch clipboardSync off") << QStringLiteral("clipboardSync");
        QTest::newRow("server switch settingsSync off") << QStringLiteral("settingsSync");
        QTest::newRow("no session") << QStringLiteral("noSession");
        QTest::newRow("expired session") << QStringLiteral("expired");
    }
    void noGrant()
    {
        QFETCH(QString, why);
        ClipboardFixture f;
        if (why == QLatin1String("settingsSyncOff")) {
            f.defaults->setValue(QStringLiteral("velor.settings.sync.enabled"), false);
        } else if (why == QLatin1String("clipboardSync") || why == QLatin1String("settingsSync")) {
            Entitlements entitlements;
            entitlements.features = std::map<QString, QString>{{why, QStringLiteral("off")}};
            f.entitlements = entitlements;
        } else if (why == QLatin1String("noSession")) {
            SessionKeychain::lockedDelete(SessionTokenStore::current());
            f.cloud->sessionChanged();
        } else {
            f.time.advance(std::chrono::seconds(qint64(ClipboardFixture::kSessionSeconds)));
        }
        QVERIFY(!f.cloud->activeGrant());
        QVERIFY(!f.cloud->hasActiveGrant());
        f.cloud->capture(QStringLiteral("an ordinary sentence"), ++f.changeCount, false);
        // Nothing was queued for the owner of the grant made before.
        const std::optional<QString> owner = f.defaults->stringValue(ClipboardCloud::kOwnerKey);
        QVERIFY(owner);
        QVERIFY(!f.defaults->contains(ClipboardCloud::kPendingKeyPrefix + *owner));
        QVERIFY(f.cloud->items().isEmpty());
    }

    // The session is read once, not at every copy, until it changes.
    void sessionReadOncePerSession()
    {
        ClipboardFixture f;
        const QString owner = f.owner();
        QVERIFY(!owner.isEmpty());
        f.keychain.keychain.failWith(KeychainStatus::notAvailable);
        f.copy(QStringLiteral("first sentence"));
        f.copy(QStringLiteral("second sentence"));
        QCOMPARE(f.cloud->loadPending(owner).size(), 2);
        // A rotation or a clear is announced: the next grant reads the keychain, which fails now.
        NotificationCenter::defaultCenter().post(SessionKeychain::credentialsChangedNotification);
        QVERIFY(!f.cloud->activeGrant());
        f.keychain.keychain.failWith(std::nullopt);
        QCOMPARE(f.cloud->activeGrant() ? f.cloud->activeGrant()->owner : QString(), owner);
    }

    // --- the queue

    void sameTextTwiceIsOneChangeAtTheEnd()
    {
        ClipboardFixture f;
        f.copy(QStringLiteral("alpha"));
        f.time.advance(1s);
        f.copy(QStringLiteral("beta"));
        f.time.advance(1s);
        f.copy(QStringLiteral("alpha"));
        const QList<ClipboardCloud::Change> pending = f.cloud->loadPending(f.owner());
        QCOMPARE(f.pendingTexts(), (QStringList{QStringLiteral("copy:beta"), QStringLiteral("copy:alpha")}));
        QCOMPARE(pending.last().at, f.time.clock.nowMs());
    }

    void copyThenRemoveLeavesTheRemove()
    {
        ClipboardFixture f;
        NotificationRecorder changes(ClipboardCloud::kChangedNotification);
        f.copy(QStringLiteral("alpha"));
        f.cloud->remove(QStringLiteral("alpha"));
        const QList<ClipboardCloud::Change> pending = f.cloud->loadPending(f.owner());
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.first().op, QStringLiteral("remove"));
        QCOMPARE(pending.first().text, std::nullopt);
        QCOMPARE(pending.first().id, std::optional<QString>(ClipboardCloud::sha256Hex(QStringLiteral("alpha"))));
        QCOMPARE(changes.count(), 2); // each stored change is announced
        // The stored form: one JSON array of {"op", "at", "id"} without a text.
        const QJsonArray stored =
            QJsonDocument::fromJson(f.defaults->dataValue(ClipboardCloud::kPendingKeyPrefix + f.owner()).value_or(QByteArray())).array();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().toObject().keys(), (QStringList{QStringLiteral("at"), QStringLiteral("id"), QStringLiteral("op")}));
    }

    void queueCap_data()
    {
        QTest::addColumn<std::optional<qint64>>("serverLimit");
        QTest::addColumn<int>("cap");
        QTest::newRow("default limit: 64") << std::optional<qint64>() << 64;
        QTest::newRow("server limit 30: 64") << std::optional<qint64>(30) << 64;
        QTest::newRow("server limit 100: 100") << std::optional<qint64>(100) << 100;
        QTest::newRow("server limit 0: 64") << std::optional<qint64>(0) << 64;
    }
    void queueCap()
    {
        QFETCH(std::optional<qint64>, serverLimit);
        QFETCH(int, cap);
        ClipboardFixture f;
        Entitlements entitlements;
        entitlements.clipboardMaxItems = serverLimit;
        f.entitlements = entitlements;
        for (int i = 1; i <= cap + 1; ++i)
            f.copy(QStringLiteral("text %1").arg(i));
        const QStringList pending = f.pendingTexts();
        QCOMPARE(pending.size(), cap);
        // The oldest went first.
        QCOMPARE(pending.first(), QStringLiteral("copy:text 2"));
        QCOMPARE(pending.last(), QStringLiteral("copy:text %1").arg(cap + 1));
        QCOMPARE(f.cloud->queueCap(), qsizetype(cap));
    }

    void queueWindowAndUnreadableQueue()
    {
        ClipboardFixture f;
        f.copy(QStringLiteral("old"));
        f.time.advance(std::chrono::hours(24 * 7) - 1s);
        f.copy(QStringLiteral("recent"));
        QCOMPARE(f.pendingTexts(), (QStringList{QStringLiteral("copy:old"), QStringLiteral("copy:recent")}));
        f.time.advance(1s); // "old" is 7 days old now
        QCOMPARE(f.pendingTexts(), (QStringList{QStringLiteral("copy:recent")}));
        // A queue that does not read reads as empty.
        f.defaults->setValue(ClipboardCloud::kPendingKeyPrefix + f.owner(), QByteArrayLiteral("[{\"op\":\"copy\"}]"));
        QVERIFY(f.pendingTexts().isEmpty());
    }
};

VELOR_TEST(ClipboardCaptureTest)
#include "ClipboardCaptureTest.moc"
