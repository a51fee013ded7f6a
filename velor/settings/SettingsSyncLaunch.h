#pragma once

#include "settings/MacSettingsSyncCoordinating.h"

// The shared MacSettingsSyncCoordinator as the launch configures it: with the backend client
// when that client speaks the settings routes (MacSettingsSyncBackend); until the backend client
// does, settings sync stays unconfigured and logs so.
class MacSettingsSyncLaunch final : public MacSettingsSyncCoordinating {
public:
    void configure(MacBackendClienting &backendClient) override;
};
