#include "settings/MacSettingsSyncLaunch.h"

#include "backend/MacBackendClientHandle.h"
#include "core/Log.h"
#include "settings/MacSettingsSyncBackend.h"
#include "settings/MacSettingsSyncCoordinator.h"

void MacSettingsSyncLaunch::configure(MacBackendClienting &backendClient)
{
    // The real client (behind its handle) speaks the settings routes; stand-ins of the client may not.
    auto *backend = dynamic_cast<MacSettingsSyncBackend *>(&backendClient);
    if (auto *handle = dynamic_cast<MacBackendClientHandle *>(&backendClient); !backend && handle)
        backend = dynamic_cast<MacSettingsSyncBackend *>(&handle->client);
    if (!backend) {
        qCInfo(lcSettings).noquote() << "MAC-SETTINGS-SYNC configure=skipped reason=noBackend";
        return;
    }
    // The application object owns the client for the whole run.
    MacSettingsSyncCoordinator::shared().configure(std::shared_ptr<MacSettingsSyncBackend>(backend, [](MacSettingsSyncBackend *) {}));
}
