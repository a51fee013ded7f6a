#pragma once

#include "settings/MacSettingsSyncCoordinating.h"

// Stands in for the shared MacSettingsSyncCoordinator until settings sync is built.
class StandInSettingsSyncCoordinator final : public MacSettingsSyncCoordinating {
public:
    void configure(MacBackendClienting &) override {}
};
