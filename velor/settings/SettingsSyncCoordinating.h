#pragma once

class BackendClienting;

// The shared settings-sync coordinator as the application shell configures it.
class SettingsSyncCoordinating {
public:
    virtual ~SettingsSyncCoordinating() = default;
    virtual void configure(BackendClienting &backendClient) = 0;
};
