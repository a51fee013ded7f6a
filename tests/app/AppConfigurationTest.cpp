/*
 * Checks how configured texts become the backend address, the sign-in scheme, the keychain service
 * name and the website links, and what is used when a text is absent or unusable. Most tests are
 * tables: a _data function lists inputs with expected results, and the function of the same name
 * runs once per row. Values go in either straight through a resolve function or through BundleInfo
 * overrides, which are shared by the process and cleared after every row. The last tests cover
 * number grouping, the platform exception's messages and the audio log category.
 */
#include "app/AppConfiguration.h"
#include "app/AudioLogger.h"
#include "app/GroupedNumberFormatter.h"
#include "app/L10n.h"
#include "app/PlatformCallException.h"
#include "core/BuildConfig.h"
#include "core/BundleInfo.h"

#include "support/L10nScope.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <limits>

using TestHelpers::L10nScope;

namespace {

// A QString column cannot hold "no value" apart from an empty text, so this marker stands for it
// in the tables.
const QString kMissing = QStringLiteral("<missing>");

// Turns a table cell into what the code under test receives: the marker becomes nullopt, while an
// empty or blank text is passed on as a present value.
std::optional<QString> configured(const QString &value)
{
    return value == kMissing ? std::nullopt : std::optional<QString>(value);
}

} // namespace

class AppConfigurationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, so an override from one row
    // cannot decide the result of the next.
    void cleanup() { BundleInfo::clearOverrides(); }

    void backendBaseURL_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected"); // empty: the built-in default
        QTest::newRow("missing") << kMissing << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("blank") << QStringLiteral(" \n\t ") << QString();
        QTest::newRow("no scheme") << QStringLiteral("api.example.com/v1/") << QString();
        QTest::newRow("no host") << QStringLiteral("https:///v1/") << QString();
        QTest::newRow("not a URL") << QStringLiteral("https://exa mple.com/") << QString();
        QTest::newRow("http elsewhere") << QStringLiteral("http://api.example.com/") << QString();
        QTest::newRow("other scheme") << QStringLiteral("ftp://127.0.0.1/") << QString();
        QTest::newRow("http loopback v4") << QStringLiteral("http://127.0.0.1:8080") << QStringLiteral("http://127.0.0.1:8080/");
        QTest::newRow("http loopback range") << QStringLiteral("http://127.1.2.3/") << QStringLiteral("http://127.1.2.3/");
        // Two changes at once: the host is lowered and the path gets its closing slash, so
        // LOCALHOST:9/api becomes localhost:9/api/.
        QTest::newRow("http localhost") << QStringLiteral("http://LOCALHOST:9/api") << QStringLiteral("http://localhost:9/api/");
        QTest::newRow("http loopback v6") << QStringLiteral("http://[::1]:8080/") << QStringLiteral("http://[::1]:8080/");
        QTest::newRow("https trimmed") << QStringLiteral("  https://staging.example.com/api/\n")
                                       << QStringLiteral("https://staging.example.com/api/");
        QTest::newRow("https path gets its slash") << QStringLiteral("https://staging.example.com/api")
                                                   << QStringLiteral("https://staging.example.com/api/");
        QTest::newRow("HTTPS upper case") << QStringLiteral("HTTPS://Example.com") << QStringLiteral("https://example.com/");
    }

    void backendBaseURL()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        TestHelpers::LogCapture logs;
        const QUrl url = AppConfiguration::resolveBackendBaseURL(configured(value));
        const QUrl builtIn(QString::fromUtf8(BuildConfig::backendURL));
        QCOMPARE(url, expected.isEmpty() ? builtIn : QUrl(expected));
        // A configured value that is not used is reported (never silently), without its text.
        const bool rejected = expected.isEmpty() && !value.trimmed().isEmpty() && value != kMissing;
        QCOMPARE(logs.tagged(QStringLiteral("MAC-CONFIG")).size(), rejected ? 1 : 0);
        if (rejected)
            QVERIFY(!logs.contains(value.trimmed()));
        // Endpoint paths resolve below the base.
        QCOMPARE(url.resolved(QUrl(QStringLiteral("me/settings"))).path(), url.path() + QStringLiteral("me/settings"));
    }

    void backendBaseURLIsWorkedOutOnce()
    {
        // The leading :: is needed, because inside this class the plain name means the test slot
        // that hides the free function.
        const QUrl first = ::backendBaseURL();
        // The override comes after the first call and must have no effect, since the address is
        // kept for the life of the process.
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kBackendURL), QStringLiteral("https://other.example.com/"));
        QCOMPARE(::backendBaseURL(), first);
        QVERIFY(first.isValid());
        QCOMPARE(first.scheme(), QStringLiteral("https"));
    }

    void authCallbackScheme_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing") << kMissing << QStringLiteral("velor");
        QTest::newRow("blank") << QStringLiteral("  \n") << QStringLiteral("velor");
        QTest::newRow("dev build") << QStringLiteral(" velor-dev\n") << QStringLiteral("velor-dev");
        QTest::newRow("other valid") << QStringLiteral("velor.test+x") << QStringLiteral("velor.test+x");
        // A bad character makes the whole value fall back to the default; the part before the line
        // break is not kept. The next rows do the same for a leading digit and a colon, neither of
        // which a URL scheme may contain there.
        QTest::newRow("line break inside") << QStringLiteral("velor\nExec=x") << QStringLiteral("velor");
        QTest::newRow("starts with digit") << QStringLiteral("1velor") << QStringLiteral("velor");
        QTest::newRow("with colon") << QStringLiteral("velor:") << QStringLiteral("velor");
    }

    void authCallbackScheme()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(AppConfiguration::resolveAuthCallbackScheme(configured(value)), expected);
        // Unlike the backend address, the free function follows the override in every row, so its
        // result is not kept from the first call.
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kAuthCallbackScheme), configured(value));
        QCOMPARE(::authCallbackScheme(), expected);
    }

    void sessionKeychainService_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing") << kMissing << QStringLiteral("ai.velor.mac.session");
        QTest::newRow("blank") << QStringLiteral(" \n ") << QStringLiteral("ai.velor.mac.session");
        // Blanks are trimmed before ".session" is appended; otherwise the line break would end up
        // in the middle of the service name.
        QTest::newRow("trimmed") << QStringLiteral(" ai.velor.mac.dev\n") << QStringLiteral("ai.velor.mac.dev.session");
    }

    void sessionKeychainService()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, expected);
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kBundleIdentifier), configured(identifier));
        QCOMPARE(::sessionKeychainService(), expected);
    }

    void builtInIdentity()
    {
        // No override is set here, so these are the values of a build without configuration.
        QCOMPARE(::sessionKeychainService(), QStringLiteral("ai.velor.mac.session"));
        const QUrl start = ::appleSignInStartURL();
        QCOMPARE(start.scheme(), QStringLiteral("https"));
        QVERIFY(start.path().endsWith(QStringLiteral("/auth/apple/start")));
        // The start path is joined to a base that already ends in a slash, so a doubled slash
        // would show a faulty join.
        QVERIFY(!start.path().contains(QStringLiteral("//")));
        QVERIFY(!start.hasQuery());
        QVERIFY(::connectivityCheckURL().isValid());
        QCOMPARE(::connectivityCheckURL().scheme(), QStringLiteral("https"));
    }

    void siteBases()
    {
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kSiteURLSimplifiedChinese), QStringLiteral("https://cn.example.com/"));
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kSiteURL), QStringLiteral(" https://www.example.com "));
        // Simplified Chinese has its own site key; the other two languages asked here share
        // kSiteURL. Blanks and the closing slash are removed, so a path that starts with a slash
        // can be appended directly.
        QCOMPARE(::siteBaseURL(AppLanguage::simplifiedChinese), QStringLiteral("https://cn.example.com"));
        QCOMPARE(::siteBaseURL(AppLanguage::english), QStringLiteral("https://www.example.com"));
        QCOMPARE(::siteBaseURL(AppLanguage::traditionalChinese), QStringLiteral("https://www.example.com"));
        // Without a scheme the text is rejected, and the site falls back to the build's own URL,
        // resolved with the last-resort address as second argument.
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kSiteURL), QStringLiteral("www.example.com"));
        QCOMPARE(::siteBaseURL(AppLanguage::english),
                 AppConfiguration::resolveSiteBase(QString::fromUtf8(BuildConfig::siteURL), QStringLiteral("https://velor.ai")));
    }

    void webURL_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QString>("expected");
        // The simplified Chinese site has no language segment; the other languages put theirs
        // between the site and the path, as in /ko/download. A path without a leading slash gets
        // one.
        QTest::newRow("zh-Hans has no segment") << QStringLiteral("/terms") << AppLanguage::simplifiedChinese
                                                << QStringLiteral("https://cn.example.com/terms");
        QTest::newRow("zh-Hant") << QStringLiteral("/privacy") << AppLanguage::traditionalChinese
                                 << QStringLiteral("https://www.example.com/zh-hant/privacy");
        QTest::newRow("en") << QStringLiteral("/releases") << AppLanguage::english << QStringLiteral("https://www.example.com/en/releases");
        QTest::newRow("ja root") << QStringLiteral("/") << AppLanguage::japanese << QStringLiteral("https://www.example.com/ja/");
        QTest::newRow("ko without slash") << QStringLiteral("download") << AppLanguage::korean
                                          << QStringLiteral("https://www.example.com/ko/download");
        QTest::newRow("vi query") << QStringLiteral("/invite?code=AB12") << AppLanguage::vietnamese
                                  << QStringLiteral("https://www.example.com/vi/invite?code=AB12");
        QTest::newRow("empty path") << QString() << AppLanguage::simplifiedChinese << QStringLiteral("https://cn.example.com/");
        // When the joined text is not a valid URL, the result is the site alone, without language
        // segment or closing slash. Here a raw space causes it, and in the next row the broken
        // percent escape.
        QTest::newRow("invalid gives the bare site") << QStringLiteral("/a b") << AppLanguage::english
                                                     << QStringLiteral("https://www.example.com");
        QTest::newRow("invalid zh-Hans") << QStringLiteral("/%zz") << AppLanguage::simplifiedChinese
                                         << QStringLiteral("https://cn.example.com");
    }

    void webURL()
    {
        QFETCH(QString, path);
        QFETCH(AppLanguage, language);
        QFETCH(QString, expected);
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kSiteURLSimplifiedChinese), QStringLiteral("https://cn.example.com"));
        // The closing slash is deliberate input: it must not show up as a double slash in the
        // expected links.
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kSiteURL), QStringLiteral("https://www.example.com/"));
        QCOMPARE(L10n::webURL(path, language), QUrl(expected));
        QVERIFY(L10n::webURLString(path, language).startsWith(::siteBaseURL(language)));
    }

    void webURLFollowsTheCurrentLanguage()
    {
        BundleInfo::overrideValue(QString::fromLatin1(BundleInfo::kSiteURL), QStringLiteral("https://www.example.com"));
        L10nScope scope(AppLanguage::korean);
        // Without a language argument the current one is used, which the scope above sets to
        // Korean.
        QCOMPARE(L10n::webURL(QStringLiteral("/releases")), QUrl(QStringLiteral("https://www.example.com/ko/releases")));
    }

    void groupedNumbers_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("1234567") << qint64(1234567) << QStringLiteral("1,234,567");
        QTest::newRow("0") << qint64(0) << QStringLiteral("0");
        QTest::newRow("999") << qint64(999) << QStringLiteral("999");
        QTest::newRow("1000") << qint64(1000) << QStringLiteral("1,000");
        QTest::newRow("-1000") << qint64(-1000) << QStringLiteral("-1,000");
        // The smallest qint64 has no positive counterpart, so a formatter that negates first and
        // then groups the digits would overflow on this row.
        QTest::newRow("min") << std::numeric_limits<qint64>::min() << QStringLiteral("-9,223,372,036,854,775,808");
    }

    void groupedNumbers()
    {
        QFETCH(qint64, value);
        QFETCH(QString, expected);
        // The same in every interface language.
        L10nScope scope(AppLanguage::vietnamese);
        // Vietnamese groups digits with dots, so 1234567 would come out as 1.234.567 if the
        // formatter followed the interface language.
        QCOMPARE(groupedNumberFormatter().string(value), expected);
        // Equal addresses show that one shared formatter is returned and none is built per call.
        QCOMPARE(&groupedNumberFormatter(), &groupedNumberFormatter());
    }

    void objcExceptionRecord()
    {
        const PlatformCallException error(QStringLiteral("startEngine"), QStringLiteral("EngineFailure"), QStringLiteral("busy"));
        QCOMPARE(error.sourceText(), QString::fromUtf8("麦克风启动失败，请重试"));
        QCOMPARE(error, PlatformCallException(QStringLiteral("startEngine"), QStringLiteral("EngineFailure"), QStringLiteral("busy")));
        // The reason takes part in the comparison, so leaving out "busy" makes the records
        // unequal.
        QVERIFY(!(error == PlatformCallException(QStringLiteral("startEngine"), QStringLiteral("EngineFailure"))));
        {
            L10nScope english(AppLanguage::english);
            // The text is looked up when message() is called: the same object gives English here
            // and its source text in the Chinese scope below.
            QCOMPARE(error.message(), QStringLiteral("The microphone could not start. Please try again."));
        }
        L10nScope chinese(AppLanguage::simplifiedChinese);
        QCOMPARE(error.message(), error.sourceText());
    }

    void audioLoggerCategory()
    {
        QCOMPARE(QString::fromLatin1(audioLogger().categoryName()), QStringLiteral("ai.velor.mac.audio"));
        // The capture must exist before the warning is written, or there would be nothing to read
        // back by category.
        TestHelpers::LogCapture logs;
        qCWarning(audioLogger).noquote() << "MAC-OBJC label=startEngine";
        QCOMPARE(logs.messages(QStringLiteral("ai.velor.mac.audio")), QStringList{QStringLiteral("MAC-OBJC label=startEngine")});
    }
};

VELOR_TEST(AppConfigurationTest)
#include "AppConfigurationTest.moc"
