#pragma once

// The accessibility enabler of hosts that need it (subsystem text delivery), started at launch.
class MacHostAccessibilityEnabling {
public:
    virtual ~MacHostAccessibilityEnabling() = default;
    virtual void start() = 0;
};
