/*
 * Passes the backend client to the shared sync coordinator if it also implements
 * MacSettingsSyncBackend, and otherwise only logs the skip. The shared_ptr has an empty deleter,
 * so it never frees the client.
 */
#include "settings/MacSettingsSyncLaunch.h"

#include "backend/MacBackendClienting.h"
#include "core/Log.h"
#include "settings/MacSettingsSyncBackend.h"
#include "settings/MacSettingsSyncCoordinator.h"

void MacSettingsSyncLaunch::configure(MacBackendClienting &backendClient)
{
    auto *backend = dynamic_cast<MacSettingsSyncBackend *>(&backendClient);
    if (!backend) {
        qCInfo(lcSettings).noquote() << "MAC-SETTINGS-SYNC configure=skipped reason=noBackend";
        return;
    }
    // The application object owns the client for the whole run.
    MacSettingsSyncCoordinator::shared().configure(std::shared_ptr<MacSettingsSyncBackend>(backend, [](MacSettingsSyncBackend *) {}));
}
