import QtQuick
import Velor

// The switch of a settings row: the design system's switch without its label (the title is its
// accessible name) and the pointing hand. `toggledTo` hands the wanted value to the row's setter;
// the switch keeps showing `on` until the setter changes it.
VelorSwitch {
    id: toggle
    property bool on
    signal toggledTo(bool value)

    showsLabel: false
    Accessible.name: text
    checked: on
    onToggled: {
        const wanted = checked
        checked = Qt.binding(() => toggle.on)
        toggle.toggledTo(wanted)
    }
    VelorPointingHand {}
}
