#pragma once

#include "account/AuthManager.h"
#include "backend/BackendClient.h"
#include "network/SessionKeychain.h"
#include "network/SharedURLSession.h"

#include "fakes/FakeAccountDataServices.h"
#include "fakes/FakeCodeSignInProvider.h"
#include "fakes/FakeTime.h"
#include "support/L10nScope.h"

#include "platform/preferences/Preferences.h"

#include <QString>
#include <QStringList>

#include <memory>

// An auth manager on the fake clock, in simplified Chinese with in-memory standard preferences,
// recording doubles of every area it clears and scripted code channels. Everything the manager does to its
// neighbours, and every published value it changes, lands in `log` in order ("publish.state" …).
// The keychain is the test's choice: a FakeKeychainScope or the test keyring, set up before.
struct AuthFixture {
    static inline const QString kDictateLearningOutboxKey = QStringLiteral("velor.dictate.learning.outbox");
    static inline const QString kDictateLearningAccountReset = QStringLiteral("velor.dictate.learning.accountReset");

    FakeTimeScope time;
    // Texts are compared as written: the interface speaks simplified Chinese here, whatever the
    // machine's language. The scope also installs the in-memory standard preferences.
    TestHelpers::L10nScope l10n{AppLanguage::simplifiedChinese};
    Preferences *preferences = &l10n.preferences();
    QStringList log;
    FakeAccountDataServices accountData { log };
    std::shared_ptr<FakeEmailSignInProvider> emailProvider = std::make_shared<FakeEmailSignInProvider>();
    std::shared_ptr<FakePhoneSignInProvider> phoneProvider = std::make_shared<FakePhoneSignInProvider>();
    AuthManager::Providers providers { emailProvider, phoneProvider, {} };
    NotificationObservation learningReset;
    std::unique_ptr<AuthManager> manager;

    AuthFixture()
    {
        NotificationCenter &center = NotificationCenter::defaultCenter();
        learningReset = NotificationObservation(
            center, center.addObserver(kDictateLearningAccountReset, nullptr, [this](const Notification &notification) {
                // The learning loop listens only for the standard domain as the object.
                const bool standard = notification.object == preferences;
                log << (standard ? QStringLiteral("dictateLearning.accountReset")
                                 : QStringLiteral("dictateLearning.accountReset(wrong object)"));
            }));
        createManager();
    }

    ~AuthFixture()
    {
        manager.reset();
    }

    // A manager whose code channels are the application's own, talking to the service at
    // `baseURL` (a fake backend); the scripted channels are no longer used.
    void useService(std::function<QUrl()> baseURL)
    {
        providers = AuthManager::Providers {};
        providers.makeClient = [baseURL](std::function<QString()> token) {
            return std::make_shared<BackendClient>(baseURL, std::move(token), SharedURLSession::shared());
        };
        createManager();
    }

    // A new manager over the same keychain item, as at the next launch.
    void createManager()
    {
        manager = std::make_unique<AuthManager>(SessionTokenStore::current(), providers, accountData.services());
        AuthManager *m = manager.get();
        QObject::connect(m, &AuthManager::stateChanged, m, [this] { log << QStringLiteral("publish.state"); });
        QObject::connect(m, &AuthManager::emailChanged, m, [this] { log << QStringLiteral("publish.email"); });
        QObject::connect(m, &AuthManager::phoneChanged, m, [this] { log << QStringLiteral("publish.phone"); });
        QObject::connect(
            m, &AuthManager::loginMethodChanged, m, [this] { log << QStringLiteral("publish.loginMethod"); });
        QObject::connect(m, &AuthManager::lastErrorMessageChanged, m,
            [this] { log << QStringLiteral("publish.lastErrorMessage"); });
    }

    [[nodiscard]] double nowSeconds() const { return time.clock.nowSecondsSince1970(); }

    // Stores a session directly, as an earlier run left it.
    static void store(const StoredToken &record)
    {
        SessionKeychain::lockedSave(record, SessionTokenStore::current());
    }
    [[nodiscard]] static std::optional<StoredToken> stored()
    {
        return SessionKeychain::lockedRead(SessionTokenStore::current());
    }

    // The steps of the signed-out clearing, in their order, after the clipboard sync reset and
    // the published values.
    [[nodiscard]] static QStringList clearingSteps()
    {
        return { QStringLiteral("dictateLearning.accountReset"), QStringLiteral("stats.reset"),
            QStringLiteral("souls.resetSignedOut"), QStringLiteral("context.runLegacyDefaultsMigration"),
            QStringLiteral("souls.clearStored"), QStringLiteral("skills.reset"), QStringLiteral("invites.clear"),
            QStringLiteral("context.clearLocalData"), QStringLiteral("memories.clear"),
            QStringLiteral("announcements.clear") };
    }
};

// A JWT of this service for account `subject` (the signature is not checked by the client).
inline QString serviceJwt(const QString &subject, const QString &nonce = QStringLiteral("1"))
{
    const auto part = [](const QByteArray &bytes) {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    const QByteArray payload = QStringLiteral(R"({"iss":"velor","sub":"%1","n":"%2"})").arg(subject, nonce).toUtf8();
    return part(R"({"alg":"HS256","typ":"JWT"})") + QLatin1Char('.') + part(payload) + QStringLiteral(".c2ln");
}
