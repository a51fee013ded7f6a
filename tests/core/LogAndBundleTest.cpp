/*
 * Checks what may reach a log line and where bundle values come from. Redaction works in two ways
 * here: by shape, for bearer tokens, session headers and JWTs, and by value, for texts registered
 * through LogSecrets::Held. Registrations are shared by all threads and last as long as a hold
 * lives, so several tests drop their holds and look again.
 */
#include "core/BundleInfo.h"
#include "core/Log.h"
#include "core/LogSecrets.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <thread>

class LogAndBundleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after each test function and each data row, so an override made in
    // bundleValues() does not reach the next one.
    void cleanup() { BundleInfo::clearOverrides(); }

    void redaction_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bearer") << QStringLiteral("Authorization: Bearer abc.def-123") << QStringLiteral("Authorization: Bearer <redacted>");
        // Only the token goes; the word after it stays readable.
        QTest::newRow("session header") << QStringLiteral("X-Velor-Session-Token: tok123 ok") << QStringLiteral("X-Velor-Session-Token: <redacted> ok");
        QTest::newRow("jwt") << QStringLiteral("token=eyJhbGciOi.eyJzdWIiOiIx.sig_x end") << QStringLiteral("token=<redacted> end");
        QTest::newRow("plain") << QStringLiteral("MAC-NET kind=timedOut ms=12") << QStringLiteral("MAC-NET kind=timedOut ms=12");
    }

    void redaction()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(Log::redact(line), expected);
    }

    void sensitiveValuesLogTheirLengthOnly()
    {
        // The capture has to be in place before the line is logged.
        TestHelpers::LogCapture logs;
        const Sensitive secret(QStringLiteral("s3cr3t-token"));
        qCInfo(lcAuth).noquote() << "MAC-AUTH token" << secret << LoggedLength(QStringLiteral("你好"));
        // Lengths are in UTF-16 units: the secret has 12, and the two Chinese characters count 2,
        // not their 6 UTF-8 bytes.
        QCOMPARE(logs.messages(QStringLiteral("ai.velor.mac.auth")), QStringList{QStringLiteral("MAC-AUTH token len=12 len=2")});
        QVERIFY(!logs.contains(QStringLiteral("s3cr3t")));
    }

    // Every held value is replaced wherever it stands in a line, whatever surrounds it.
    void heldSecretsAreMasked_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("alone") << QStringLiteral("tok-7f3a9c") << QStringLiteral("<secret>");
        QTest::newRow("glued to other text") << QStringLiteral("a=tok-7f3a9cX") << QStringLiteral("a=<secret>X");
        QTest::newRow("twice, back to back") << QStringLiteral("tok-7f3a9ctok-7f3a9c") << QStringLiteral("<secret><secret>");
        QTest::newRow("twice, apart") << QStringLiteral("x tok-7f3a9c y tok-7f3a9c") << QStringLiteral("x <secret> y <secret>");
        // Both held values match at the same place, and the longer must win; masking the shorter
        // first would leave "<secret>-long".
        QTest::newRow("inside a longer one") << QStringLiteral("code=tok-7f3a9c-long") << QStringLiteral("code=<secret>");
        // The line has only the start of a held value, which is not a match.
        QTest::newRow("neither") << QStringLiteral("MAC-NET ms=12 tok-7f3a") << QStringLiteral("MAC-NET ms=12 tok-7f3a");
    }
    void heldSecretsAreMasked()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        // The shorter one is held from another thread, as a network thread would.
        std::optional<LogSecrets::Held> fromThread;
        // The join comes before any use of fromThread, and the hold outlives the thread that made
        // it.
        std::thread([&] { fromThread = LogSecrets::Held(QStringLiteral("tok-7f3a9c")); }).join();
        const LogSecrets::Held longer(QStringLiteral("tok-7f3a9c-long"));
        QCOMPARE(Log::redact(line), expected);
        // The longer value is still held here, yet the shorter one shows again: holding a text
        // does not register the parts of it.
        fromThread.reset();
        QVERIFY(Log::redact(QStringLiteral("tok-7f3a9c")) == QStringLiteral("tok-7f3a9c"));
    }

    // A value stays registered while any hold of it lives, and only that long.
    void holdsCountPerValue()
    {
        const QString value = QStringLiteral("482913");
        std::optional<LogSecrets::Held> first{LogSecrets::Held(value)};
        std::optional<LogSecrets::Held> second{LogSecrets::Held(value)};
        // A copy is a hold of its own. With three holds on one value, dropping the first two
        // leaves it masked.
        std::optional<LogSecrets::Held> copy{*first};
        first.reset();
        second.reset();
        QCOMPARE(LogSecrets::masked(QStringLiteral("code 482913")), QStringLiteral("code <secret>"));
        copy.reset();
        QCOMPARE(LogSecrets::masked(QStringLiteral("code 482913")), QStringLiteral("code 482913"));
        // Empty text must not be registered, since it would match at every position.
        QVERIFY(LogSecrets::Held(QString()).isEmpty());
    }

    // Lines written on other threads are masked while holds come and go on yet another.
    void maskingIsThreadSafe()
    {
        const LogSecrets::Held steady(QStringLiteral("steady-secret-1"));
        std::atomic<int> leaks{0};
        std::thread churn([] {
            // Each hold lives for one turn of the loop, so the registry gains and loses an entry
            // 2,000 times while the writer reads it.
            for (int i = 0; i < 2000; ++i)
                const LogSecrets::Held passing(QStringLiteral("passing-%1").arg(i));
        });
        std::thread writer([&] {
            for (int i = 0; i < 2000; ++i) {
                if (LogSecrets::masked(QStringLiteral("t=steady-secret-1 n=%1").arg(i)).contains(QLatin1String("steady")))
                    ++leaks;
            }
        });
        // Both threads are joined before the count is read and before steady goes out of scope.
        churn.join();
        writer.join();
        QCOMPARE(leaks.load(), 0);
        QCOMPARE(LogSecrets::masked(QStringLiteral("passing-7")), QStringLiteral("passing-7"));
    }

    void bundleValues()
    {
        QCOMPARE(BundleInfo::bundleIdentifier(), std::optional<QString>(QStringLiteral("ai.velor.mac")));
        QVERIFY(BundleInfo::value(QStringLiteral("VELOR_BACKEND_URL")).has_value());
        QVERIFY(!BundleInfo::value(QStringLiteral("NoSuchKey")).has_value());
        // An environment variable of the same name wins over the bundled value. It is removed
        // again below because the environment belongs to the whole process.
        qputenv("VELOR_BACKEND_URL", "http://127.0.0.1:9");
        QCOMPARE(BundleInfo::value(QStringLiteral("VELOR_BACKEND_URL")), std::optional<QString>(QStringLiteral("http://127.0.0.1:9")));
        qunsetenv("VELOR_BACKEND_URL");
        // Overriding with nullopt hides the key, as if the bundle had none.
        BundleInfo::overrideValue(QStringLiteral("CFBundleVersion"), std::nullopt);
        QVERIFY(!BundleInfo::buildVersion().has_value());
    }
};

VELOR_TEST(LogAndBundleTest)
#include "LogAndBundleTest.moc"
