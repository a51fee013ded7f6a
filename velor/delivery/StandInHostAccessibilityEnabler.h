#pragma once

#include "delivery/MacHostAccessibilityEnabling.h"

// Stands in for the host accessibility enabler until text delivery is built.
class StandInHostAccessibilityEnabler final : public MacHostAccessibilityEnabling {
public:
    void start() override {}
};
