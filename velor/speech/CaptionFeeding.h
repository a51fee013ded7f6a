#pragma once

#include "audio/PCMBuffer.h"

// The live-caption feed of one round, as the recorder sees it: it receives every captured mono
// buffer (32-bit float) on the capture thread and returns at once. The live-caption machinery
// implements it.
class CaptionFeeding {
public:
    virtual ~CaptionFeeding() = default;
    virtual void append(const PCMBuffer &buffer) = 0;
};
