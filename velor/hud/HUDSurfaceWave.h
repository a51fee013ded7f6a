#pragma once

#include <QString>

class FloatingHUDPanel;

// The ripple that spreads from the capsule when the microphone goes live, as the HUD controller
// drives it. Nothing here draws it: the surface wave plugs in behind this (the default does
// nothing, which is what a desktop without the wave shows).
class HUDSurfaceWave {
public:
    virtual ~HUDSurfaceWave() = default;

    // Builds the drawing pipeline ahead of use; returns at once.
    virtual void prepare() {}
    // Starts the wave around the capsule for a mode key ("dictate" …).
    virtual void start(FloatingHUDPanel &capsule, const QString &modeKey)
    {
        Q_UNUSED(capsule);
        Q_UNUSED(modeKey);
    }
    virtual void stop() {}
};
