#pragma once

#include "account/AccountPageServices.h"
#include "account/InviteStore.h"
#include "account/WebSignInFixture.h"
#include "backend/BackendClient.h"
#include "network/SharedURLSession.h"
#include "remoteconfig/RemoteConfig.h"

#include "fakes/FakeStatsStore.h"

#include <QStringList>

#include <memory>

// The account and invite pages' world: an auth manager on scripted web pages and the fake
// backend (WebSignInFixture), the application's invite store over the same backend, a statistics
// double, and page services that log what they are asked ("history.reset" …) in order.
struct AccountFixture {
    WebSignInFixture web;
    FakeStatsStore stats;
    std::unique_ptr<InviteStore> invites;
    QStringList calls;
    QStringList copies;
    // What the local history's clear-all is wired to (none: only logged).
    std::function<void()> clearLocalHistory;

    AccountFixture()
    {
        RemoteConfig::resetCacheForTesting();
        invites = std::make_unique<InviteStore>(client());
        AccountPageServices services;
        services.invites = invites.get();
        services.copyText = [this](const QString &text) { copies << text; };
        services.makeClient = [this] { return client(); };
        services.defaults = web.f.preferences;
        services.touchLegacyDefaultsMigration = [] {};
        services.resetClipboardCloud = [this] { calls << QStringLiteral("clipboard.reset"); };
        services.requestClipboardSync = [this] { calls << QStringLiteral("clipboard.requestSync"); };
        services.syncSettingsNow = [this](QString reason) -> QCoro::Task<> {
            calls << QStringLiteral("settings.syncNow(") + reason + QLatin1Char(')');
            co_return;
        };
        services.resetHistory = [this] { calls << QStringLiteral("history.reset"); };
        services.clearLocalHistory = [this] {
            calls << QStringLiteral("localHistory.clearAll");
            if (clearLocalHistory)
                clearLocalHistory();
        };
        AccountPageServices::install(std::move(services));
    }
    ~AccountFixture()
    {
        AccountPageServices::install({});
        RemoteConfig::resetCacheForTesting();
    }

    [[nodiscard]] std::shared_ptr<BackendClient> client()
    {
        const QUrl base = web.backend.baseUrl();
        return std::make_shared<BackendClient>([base] { return base; }, [] { return AuthManager::storedSessionToken(); },
            SharedURLSession::shared());
    }
    AuthManager &manager() { return web.manager(); }
    void advance(std::chrono::milliseconds by) { web.f.time.advance(by); }

    static void offerGoogle(bool offered)
    {
        RemoteConfig config;
        config.googleSignIn = offered;
        RemoteConfig::storeCached(config);
    }
};
