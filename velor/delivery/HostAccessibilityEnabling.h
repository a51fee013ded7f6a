#pragma once

// The accessibility enabler of hosts that need it (subsystem text delivery), started at launch.
class HostAccessibilityEnabling {
public:
    virtual ~HostAccessibilityEnabling() = default;
    virtual void start() = 0;
};
