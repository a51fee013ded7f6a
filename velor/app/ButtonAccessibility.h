#pragma once

// Assistive technology's Press (and Toggle) on the Qt Quick Controls buttons: Qt 6.4 lists the
// action for every button and does nothing with it, so a screen reader's press of a plain
// AbstractButton was lost. Installed once before the first QML view is made, it makes such a press
// act as a click: a checkable button changes its state (toggled) first, then it is clicked. A view
// that handles the press itself (an `accessiblePressAction()` function, a connected
// Accessible.onPressAction) keeps its own. Each button lists that one action, Press (switches and
// menu entries too), and a disabled one reports its state.
namespace ButtonAccessibility {

void install();

} // namespace ButtonAccessibility
