import QtQuick
import Velor

// Lets a ripple of light run across the window from here each time `active` turns on (with a
// wave-style motion); stops it when `active` turns off or this goes away.
SurfaceWaveAnchor {
    Accessible.ignored: true
}
