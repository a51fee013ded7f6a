#pragma once

class BackendClienting;

// The shared settings-sync coordinator as the application shell configures it.
class SettingsSyncCoordinating {
public:
    virtual ~SettingsSyncCoordinating() = default;
    virtual void configure(BackendClienting &backendClient) = 0;
    // The client configured goes (the application object ends): a run still in flight ends
    // without it, and none starts.
    virtual void unconfigure() = 0;
};
