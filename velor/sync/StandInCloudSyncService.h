#pragma once

#include "core/Log.h"
#include "settings/MacSettingsSyncCoordinator.h"
#include "sync/MacCloudSyncing.h"

// Stands in for MacCloudSyncService until user-data sync is built: a pass for a signed-in state
// and the consent pass sync the one kind built so far, the settings; the start of use does nothing.
class StandInCloudSyncService final : public MacCloudSyncing {
public:
    QCoro::Task<> syncForAuthState(MacAuthState state) override
    {
        if (state.isLoggedIn())
            co_await MacSettingsSyncCoordinator::shared().sync(QStringLiteral("authState"));
    }
    QCoro::Task<> checkOnUse(QDateTime) override { co_return; }
    QCoro::Task<> runConsentPass() override
    {
        qCInfo(lcSync).noquote() << "MAC-SYNC stand-in consent pass";
        co_await MacSettingsSyncCoordinator::shared().sync(QStringLiteral("consent"));
    }
};
