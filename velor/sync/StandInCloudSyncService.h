#pragma once

#include "core/Log.h"
#include "history/MacHistoryStore.h"
#include "settings/MacSettingsSyncCoordinator.h"
#include "sync/MacCloudSyncing.h"

// Stands in for MacCloudSyncService until user-data sync is built: a pass for a signed-in state
// and the consent pass sync the kinds built so far, the settings and then the history (a history
// pass does nothing while cloud sync of history is inactive); the start of use does nothing.
class StandInCloudSyncService final : public MacCloudSyncing {
public:
    QCoro::Task<> syncForAuthState(MacAuthState state) override
    {
        if (!state.isLoggedIn())
            co_return;
        co_await MacSettingsSyncCoordinator::shared().sync(QStringLiteral("authState"));
        co_await MacHistoryStore::shared().syncWithServer();
    }
    QCoro::Task<> checkOnUse(QDateTime) override { co_return; }
    QCoro::Task<> runConsentPass() override
    {
        qCInfo(lcSync).noquote() << "MAC-SYNC stand-in consent pass";
        co_await MacSettingsSyncCoordinator::shared().sync(QStringLiteral("consent"));
        co_await MacHistoryStore::shared().syncWithServer();
    }
};
