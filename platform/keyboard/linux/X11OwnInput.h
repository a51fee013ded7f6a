#pragma once

#include <QtGlobal>

// The keystrokes this process synthesised and has not yet seen come back through the tap, so the
// tap can mark them as its own. Safe from any thread.
namespace X11OwnInput {

// Records that this process is posting a press or release of an X key code.
void note(quint8 xKeyCode, bool press);
// True (and forgets it) when a matching press or release was posted within the last two seconds.
bool consume(quint8 xKeyCode, bool press);

} // namespace X11OwnInput
