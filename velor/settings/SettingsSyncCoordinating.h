#pragma once

class MacBackendClienting;

// The shared settings-sync coordinator as the application shell configures it.
class MacSettingsSyncCoordinating {
public:
    virtual ~MacSettingsSyncCoordinating() = default;
    virtual void configure(MacBackendClienting &backendClient) = 0;
};
