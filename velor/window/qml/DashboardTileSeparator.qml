import QtQuick
import Velor

// The thin line between two tiles of the usage overview.
Rectangle {
    implicitWidth: 0.5
    implicitHeight: 42
    color: VelorPalette.hairline
    opacity: 0.7
}
