#include "core/BundleInfo.h"
#include "core/Log.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

class LogAndBundleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { BundleInfo::clearOverrides(); }

    void redaction_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bearer") << QStringLiteral("Authorization: Bearer abc.def-123") << QStringLiteral("Authorization: Bearer <redacted>");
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
        TestHelpers::LogCapture logs;
        const Sensitive secret(QStringLiteral("s3cr3t-token"));
        qCInfo(lcAuth).noquote() << "MAC-AUTH token" << secret << LoggedLength(QStringLiteral("你好"));
        QCOMPARE(logs.messages(QStringLiteral("ai.velor.mac.auth")), QStringList{QStringLiteral("MAC-AUTH token len=12 len=2")});
        QVERIFY(!logs.contains(QStringLiteral("s3cr3t")));
    }

    void bundleValues()
    {
        QCOMPARE(BundleInfo::bundleIdentifier(), std::optional<QString>(QStringLiteral("ai.velor.mac")));
        QVERIFY(BundleInfo::value(QStringLiteral("VELOR_BACKEND_URL")).has_value());
        QVERIFY(!BundleInfo::value(QStringLiteral("NoSuchKey")).has_value());
        qputenv("VELOR_BACKEND_URL", "http://127.0.0.1:9");
        QCOMPARE(BundleInfo::value(QStringLiteral("VELOR_BACKEND_URL")), std::optional<QString>(QStringLiteral("http://127.0.0.1:9")));
        qunsetenv("VELOR_BACKEND_URL");
        BundleInfo::overrideValue(QStringLiteral("CFBundleVersion"), std::nullopt);
        QVERIFY(!BundleInfo::buildVersion().has_value());
    }
};

VELOR_TEST(LogAndBundleTest)
#include "LogAndBundleTest.moc"
