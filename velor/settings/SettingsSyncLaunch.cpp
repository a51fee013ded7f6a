#include "settings/SettingsSyncLaunch.h"

#include "backend/BackendClientHandle.h"
#include "core/Log.h"
#include "settings/SettingsSyncBackend.h"
#include "settings/SettingsSyncCoordinator.h"

void SettingsSyncLaunch::configure(BackendClienting &backendClient)
{
    // The real client (behind its handle) speaks the settings routes; stand-ins of the client may not.
    auto *backend = dynamic_cast<SettingsSyncBackend *>(&backendClient);
    if (auto *handle = dynamic_cast<BackendClientHandle *>(&backendClient); !backend && handle)
        backend = dynamic_cast<SettingsSyncBackend *>(&handle->client);
    if (!backend) {
        qCInfo(lcSettings).noquote() << "MAC-SETTINGS-SYNC configure=skipped reason=noBackend";
        return;
    }
    // The application object owns the client for the whole run.
    SettingsSyncCoordinator::shared().configure(std::shared_ptr<SettingsSyncBackend>(backend, [](SettingsSyncBackend *) {}));
}

void SettingsSyncLaunch::unconfigure()
{
    SettingsSyncCoordinator::shared().unconfigure();
}
