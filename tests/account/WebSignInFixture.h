#pragma once

#include "account/AuthFixture.h"
#include "account/AppleSignInProvider.h"
#include "account/AuthError.h"

#include "fakes/FakeKeychain.h"
#include "fakes/ScriptedWebAuthSession.h"
#include "support/FakeBackend.h"
#include "support/TestHelpers.h"

#include <QUrlQuery>

#include <chrono>

// The platform's Apple ID authorisation as a test scripts it: each request answers the next
// token, or throws the scripted error.
class ScriptedAppleIdentityToken final : public AppleIdentityTokenProviding {
public:
    QStringList tokens{QStringLiteral("apple-identity-1"), QStringLiteral("apple-identity-2")};
    std::optional<AuthError> failure;
    int requests = 0;

    QCoro::Task<QString> requestIdentityToken() override
    {
        ++requests;
        if (failure)
            throw *failure;
        co_return tokens.value(requests - 1);
    }
};

// An auth manager whose web sign-in runs on scripted pages (ScriptedWebAuth) and whose backend is
// the loopback fake backend: the reachability probe asks it for "generate_204" (unscripted, it
// answers 404, which counts as reachable), the Apple start page is its "auth/apple/start".
// The keychain is an in-memory one. With `systemBrowser`, the pages go to the desktop's real
// web sign-in (the browser through xdg-open, the callback back through the router) instead.
struct WebSignInFixture {
    // The pages and the backend outlive the manager, which cancels a waiting page as it goes.
    FakeKeychainScope keychain;
    FakeBackend backend;
    ScriptedWebAuth web;
    std::shared_ptr<ScriptedAppleIdentityToken> identity = std::make_shared<ScriptedAppleIdentityToken>();
    AuthFixture f;
    std::shared_ptr<AppleSignInProvider> apple;

    explicit WebSignInFixture(bool systemBrowser = false)
    {
        const QUrl base = backend.baseUrl();
        f.providers = AuthManager::Providers{};
        f.providers.makeClient = [base](std::function<QString()> token) {
            return std::make_shared<BackendClient>([base] { return base; }, std::move(token),
                                                      SharedURLSession::shared());
        };
        f.providers.callbackScheme = QStringLiteral("velor");
        const WebAuthSessionFactory pages =
            systemBrowser ? WebAuthSessionFactory(&WebAuthSession::createDefault) : web.factory();
        f.providers.webAuthSessions = pages;
        f.providers.probeGoogle = [base] {
            return GoogleSignInRules::probeReachability(base.resolved(QUrl(QStringLiteral("generate_204"))),
                                                        std::chrono::seconds(2));
        };
        apple = std::make_shared<AppleSignInProvider>(
            [base] { return base.resolved(QUrl(QStringLiteral("auth/apple/start"))); }, QStringLiteral("velor"), pages);
        f.providers.apple = apple;
        f.providers.appleIdentityToken = identity;
        f.createManager();
    }

    AuthManager &manager() { return *f.manager; }

    // "POST /auth/google/start" … in the order the backend saw them.
    [[nodiscard]] QStringList requestLines() const
    {
        QStringList lines;
        for (const FakeBackend::Request &request : backend.requests())
            lines << request.method + QLatin1Char(' ') + request.path;
        return lines;
    }
    [[nodiscard]] QList<FakeBackend::Request> requestsTo(const QString &path) const
    {
        QList<FakeBackend::Request> found;
        for (const FakeBackend::Request &request : backend.requests()) {
            if (request.path == path)
                found << request;
        }
        return found;
    }

    // Signed in with a stored session, as a binding needs.
    void signIn()
    {
        AuthFixture::store(StoredToken{serviceJwt(QStringLiteral("u1")), f.nowSeconds() + 3600,
                                          QStringLiteral("me@example.com"), std::nullopt, true, LoginMethod::email});
        f.manager->restoreSession();
    }

    static QString state(const QUrl &page) { return QUrlQuery(page).queryItemValue(QStringLiteral("state")); }
};

// A Google ticket of `length` allowed characters; `seed` tells tickets apart.
inline QString googleTicket(int length, QChar seed = QLatin1Char('k'))
{
    return QString(length, seed);
}

// Not one of `secrets` (nor any callback link) appears in the captured log.
inline bool logHoldsNoSecret(const TestHelpers::LogCapture &capture, const QStringList &secrets, QString *found)
{
    const QStringList messages = capture.messages();
    for (const QString &message : messages) {
        for (const QString &secret : secrets) {
            if (!secret.isEmpty() && message.contains(secret)) {
                *found = message;
                return false;
            }
        }
        if (message.contains(QStringLiteral("velor://")) || message.contains(QStringLiteral("velor:/"))) {
            *found = message;
            return false;
        }
    }
    return true;
}
