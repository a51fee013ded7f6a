#include "settings/SettingsKeys.h"
#include "settings/SettingsAdapters.h"
#include "settings/SettingsSyncBackend.h"
#include "settings/SettingsSyncCoordinator.h"
#include "settings/SettingsSyncTransportError.h"

#include "platform/preferences/Preferences.h"

#include "fakes/FakeTime.h"
#include "support/FakeBackend.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using TestHelpers::runTask;

namespace {

// The settings calls over HTTP against the fake backend, as the backend client makes them.
class HttpSettingsClient final : public SettingsSyncBackend {
public:
    HttpSettingsClient(QUrl base, QString token) : m_base(std::move(base)), m_token(std::move(token)) {}

    QString sessionToken() const override { return m_token; }

    QCoro::Task<SettingsServerList> fetchSettings() override
    {
        const QByteArray body = co_await exchange(QByteArrayLiteral("GET"), {});
        try {
            co_return SettingsServerList::decode(body);
        } catch (const Json::DecodingError &) {
            throw SettingsSyncTransportError::failed(QStringLiteral("decode"));
        }
    }

    QCoro::Task<SettingsPushResult> pushSettings(SettingsMutation mutation) override
    {
        const QByteArray body = co_await exchange(QByteArrayLiteral("POST"), mutation.toJsonText());
        try {
            co_return SettingsPushResult::decode(body);
        } catch (const Json::DecodingError &) {
            throw SettingsSyncTransportError::failed(QStringLiteral("decode"));
        }
    }

private:
    // The body of a 200 answer; any other status throws the transport error for it.
    QCoro::Task<QByteArray> exchange(QByteArray method, QByteArray body)
    {
        QNetworkRequest request(m_base.resolved(QUrl(QStringLiteral("me/settings"))));
        request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
        request.setRawHeader("X-Velor-Client", "mac");
        request.setTransferTimeout(20000);
        if (method == "POST")
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        std::unique_ptr<QNetworkReply> reply(method == "POST" ? m_manager.post(request, body) : m_manager.get(request));
        co_await reply.get();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 0)
            throw std::runtime_error(reply->errorString().toStdString());
        const QByteArray answer = reply->readAll();
        // A cut connection can look like a clean end: the whole body must be there.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() != answer.size())
            throw std::runtime_error("truncated answer");
        if (status != 200)
            throw SettingsSyncTransportError::from(status, answer);
        co_return answer;
    }

    QNetworkAccessManager m_manager;
    QUrl m_base;
    QString m_token;
};

// One desktop: its own preferences file, the real coordinator and adapters, and a session of the
// shared account.
struct Desktop {
    Desktop(const QString &folder, const QUrl &base, const QString &token)
        : preferences(Preferences::openFile(folder + QStringLiteral("/ai.velor.mac.json")))
        , coordinator(*preferences)
    {
        preferences->setValue(QStringLiteral("velor.mac.dataConsentAccepted"), true);
        coordinator.setAvailableLanguagesProvider([] { return QList<AppLanguage>{AppLanguage::simplifiedChinese}; });
        coordinator.configure(std::make_shared<HttpSettingsClient>(base, token));
    }

    UserDataSyncKindResult sync() { return runTask(coordinator.sync(QStringLiteral("统一入口"))); } // l10n-ignore

    // What the engine sees of this desktop's eight settings.
    [[nodiscard]] QStringList settings() const
    {
        QStringList values;
        for (const SettingsLocalAdapter &adapter : coordinator.engine()->adapters())
            values << adapter.id + QLatin1Char('=') + QString::fromUtf8(adapter.read().value.toJsonText());
        return values;
    }

    std::unique_ptr<Preferences> preferences;
    SettingsSyncCoordinator coordinator;
};

// A session token of the service's account 42; `device` makes each token different.
QString sessionOfAccount42(const char *device)
{
    const auto part = [](const QByteArray &json) {
        return QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part(R"({"alg":"HS256"})") + QLatin1Char('.')
        + part(QByteArray(R"({"iss":"velor","sub":"42","device":")") + device + R"("})") + QStringLiteral(".signature");
}

} // namespace

class SettingsSyncTwoDevicesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void twoDesktopsConverge()
    {
        FakeBackend backend;
        if (!backend.isRunning())
            QSKIP("the fake backend did not start (scripts/test installs python3-aiohttp)");
        FakeTimeScope time; // no delayed runs behind the test's back
        const auto standard = Preferences::inMemory(); // nothing reaches the runner's own settings
        Preferences::setStandard(standard.get());
        const auto restore = qScopeGuard([] { Preferences::setStandard(nullptr); });
        QTemporaryDir home;
        QDir(home.path()).mkpath(QStringLiteral("one"));
        QDir(home.path()).mkpath(QStringLiteral("two"));
        // Two sessions of one account: the ledger scopes by the account, not the token.
        Desktop one(home.filePath(QStringLiteral("one")), backend.baseUrl(), sessionOfAccount42("one"));
        Desktop two(home.filePath(QStringLiteral("two")), backend.baseUrl(), sessionOfAccount42("two"));

        // Each desktop changes something of its own.
        one.preferences->setValue(SettingsKeys::kDictationJoinerKey, false);
        one.preferences->setValue(SettingsKeys::kAskContextTranslationTargetKey, QStringLiteral("ja"));
        one.preferences->setValue(QStringLiteral("velor.history.retention"), QStringLiteral("days30"));
        two.preferences->setValue(SettingsKeys::kInteractionSoundsKey, false);

        QCOMPARE(one.sync(), UserDataSyncKindResult::synced);
        QCOMPARE(two.sync(), UserDataSyncKindResult::synced);
        QCOMPARE(one.sync(), UserDataSyncKindResult::synced);
        QCOMPARE(one.settings(), two.settings());
        QVERIFY(one.settings().contains(QStringLiteral("dictation.joiner=false")));
        QVERIFY(one.settings().contains(QStringLiteral("translate.desktopTarget=\"ja\"")));
        QVERIFY(one.settings().contains(QStringLiteral("history.retention=\"days30\"")));
        QVERIFY(one.settings().contains(QStringLiteral("desktop.interactionSounds=false")));
        QCOMPARE(two.preferences->stringValue(SettingsKeys::kTranslationTargetKey), QStringLiteral("ja"));
        QVERIFY(!one.coordinator.needsSync());
        QVERIFY(!two.coordinator.needsSync());

        // Later changes on both sides, then a round on each: the same settings again.
        two.preferences->setValue(SettingsKeys::kDictationJoinerKey, true);
        one.preferences->setValue(SettingsKeys::kDictationNoPunctuationKey, true);
        QVERIFY(one.coordinator.needsSync());
        QCOMPARE(two.sync(), UserDataSyncKindResult::synced);
        QCOMPARE(one.sync(), UserDataSyncKindResult::synced);
        QCOMPARE(two.sync(), UserDataSyncKindResult::synced);
        QCOMPARE(one.settings(), two.settings());
        QVERIFY(one.settings().contains(QStringLiteral("dictation.joiner=true")));
        QVERIFY(two.settings().contains(QStringLiteral("dictation.noPunctuation=true")));

        // The agreement survives a restart: a fresh store over the same file has nothing to do.
        QVERIFY(one.preferences->waitForWrites());
        auto reopened = Preferences::openFile(home.filePath(QStringLiteral("one/ai.velor.mac.json")));
        QCOMPARE(reopened->dataValue(QStringLiteral("velor.settingsSync.ledger")),
                 one.preferences->dataValue(QStringLiteral("velor.settingsSync.ledger")));

        // Every request carried the session.
        for (const FakeBackend::Request &request : backend.requests()) {
            QCOMPARE(request.path, QStringLiteral("/me/settings"));
            QVERIFY(request.headers.value(QStringLiteral("authorization")).startsWith(QLatin1String("Bearer ey")));
        }
    }
};

VELOR_TEST(SettingsSyncTwoDevicesTest)
#include "SettingsSyncTwoDevicesTest.moc"
