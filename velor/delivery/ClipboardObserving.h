#pragma once

// The clipboard observer (subsystem text delivery), started at launch.
class MacClipboardObserving {
public:
    virtual ~MacClipboardObserving() = default;
    virtual void start() = 0;
};
