#pragma once

#include "delivery/MacClipboardObserving.h"

// Stands in for the clipboard observer until text delivery is built.
class StandInClipboardObserver final : public MacClipboardObserving {
public:
    void start() override {}
};
