#pragma once

// The clipboard observer (subsystem text delivery), started at launch.
class ClipboardObserving {
public:
    virtual ~ClipboardObserving() = default;
    virtual void start() = 0;
};
