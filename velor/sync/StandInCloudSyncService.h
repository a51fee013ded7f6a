#pragma once

#include "core/Log.h"
#include "sync/MacCloudSyncing.h"

// Stands in for MacCloudSyncService until user-data sync is built: every pass does nothing.
class StandInCloudSyncService final : public MacCloudSyncing {
public:
    QCoro::Task<> syncForAuthState(MacAuthState) override { co_return; }
    QCoro::Task<> checkOnUse(QDateTime) override { co_return; }
    QCoro::Task<> runConsentPass() override
    {
        qCInfo(lcSync).noquote() << "MAC-SYNC stand-in consent pass";
        co_return;
    }
};
