#pragma once

#include "settings/SettingsSyncCoordinating.h"

// The shared SettingsSyncCoordinator as the launch configures it: with the backend client
// when that client speaks the settings routes (SettingsSyncBackend); until the backend client
// does, settings sync stays unconfigured and logs so.
class SettingsSyncLaunch final : public SettingsSyncCoordinating {
public:
    void configure(BackendClienting &backendClient) override;
    void unconfigure() override;
};
