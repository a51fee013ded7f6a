#pragma once

#include "account/SessionTokenStore.h"
#include "account/StoredToken.h"
#include "network/SessionKeychain.h"
#include "sync/ClipboardCloud.h"
#include "sync/CloudSyncService.h"

#include "platform/preferences/Preferences.h"

#include "fakes/FakeKeychain.h"
#include "fakes/FakeTime.h"
#include "support/FakeBackend.h"
#include "support/TestHelpers.h"

#include <QtTest>

#include <memory>
#include <optional>

// One clipboard library over in-memory preferences, a fake keychain holding a session, the fake
// clock and an account record the test sets; with data consent given and settings sync on. The
// backend is the loopback fake one when asked for (its stateful me/clipboard), otherwise an
// address no request can be built for, so every pass ends before it sends.
struct ClipboardFixture {
    FakeTimeScope time;
    FakeKeychainScope keychain;
    std::unique_ptr<Preferences> defaults = Preferences::inMemory();
    std::unique_ptr<FakeBackend> backend;
    std::optional<Entitlements> entitlements;
    QUrl baseURL{QStringLiteral("ftp://nowhere.invalid/")};
    qint64 changeCount = 1;
    // Where the grant reads the clipboard's count from (the fixture's own count when empty).
    std::function<qint64()> countSource;
    std::unique_ptr<ClipboardCloud> cloud;

    explicit ClipboardFixture(bool withBackend = false, bool consent = true)
    {
        if (withBackend) {
            backend = std::make_unique<FakeBackend>();
            baseURL = backend->baseUrl();
        }
        defaults->setValue(CloudSyncService::kConsentKey, consent);
        signIn(QStringLiteral("token-a"));
        ClipboardCloudServices services;
        services.defaults = defaults.get();
        services.entitlements = [this] { return entitlements; };
        services.baseURL = [this] { return baseURL; };
        services.tokenStore = SessionTokenStore::current();
        services.changeCount = [this] { return countSource ? countSource() : changeCount; };
        cloud = std::make_unique<ClipboardCloud>(std::move(services));
        // The grant the observer's start makes; the copy on the clipboard then is never recorded.
        (void)cloud->activeGrant();
        TestHelpers::processEvents(); // its reset's announcement
    }

    ~ClipboardFixture()
    {
        // A pass still out ends with its request (the backend goes first).
        if (cloud)
            (void)QTest::qWaitFor([this] { return !cloud->isSyncing(); }, 30'000);
    }

    static constexpr double kSessionSeconds = 30 * 86'400;

    // Stores a session for `token`, valid for 30 days, and tells the library.
    void signIn(const QString &token)
    {
        SessionKeychain::lockedSave(StoredToken{token, time.clock.nowSecondsSince1970() + kSessionSeconds},
                                    SessionTokenStore::current());
        if (cloud)
            cloud->sessionChanged();
    }

    [[nodiscard]] QString owner()
    {
        const std::optional<ClipboardCloud::Grant> grant = cloud->activeGrant();
        return grant ? grant->owner : QString();
    }

    // A copy the observer saw as the next change of the clipboard: it asks for the grant, then
    // hands the text over.
    void copy(const QString &text)
    {
        ++changeCount;
        if (cloud->hasActiveGrant())
            cloud->capture(text, changeCount, false);
    }

    [[nodiscard]] QStringList pendingTexts()
    {
        QStringList texts;
        for (const ClipboardCloud::Change &change : cloud->loadPending(owner()))
            texts << change.op + QLatin1Char(':') + change.text.value_or(change.id.value_or(QString()));
        return texts;
    }

    [[nodiscard]] QStringList itemTexts()
    {
        QStringList texts;
        for (const ClipboardCloud::Item &item : cloud->items())
            texts << item.text;
        return texts;
    }

    // Waits until no pass runs and nothing is queued: everything reached the backend.
    bool settled(int timeoutMs = 30'000)
    {
        return QTest::qWaitFor([this] { return !cloud->isSyncing() && cloud->loadPending(owner()).isEmpty(); }, timeoutMs);
    }

    [[nodiscard]] QList<FakeBackend::Request> clipboardRequests() const
    {
        QList<FakeBackend::Request> found;
        for (const FakeBackend::Request &request : backend->requests()) {
            if (request.path == QLatin1String("/me/clipboard"))
                found << request;
        }
        return found;
    }
};
