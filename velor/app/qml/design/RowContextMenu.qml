import QtQuick
import Velor

// The context menu of a row with a more menu: a right click anywhere on the row opens that menu,
// with the same entries, under the pointer. Put one in the row, last: it lies over the whole row
// and its controls and takes the right button only, since a Qt Quick button takes a right click
// as its own click. So a right click never runs the row's click action, also while the row
// offers no menu (`available` false: selection mode, a row without entries).
MouseArea {
    id: area
    // The row's more menu, whose menu opens.
    property RowMoreMenu moreMenu: null
    property bool available: true

    objectName: "rowContextMenu"
    anchors.fill: parent
    z: 1000
    acceptedButtons: Qt.RightButton
    hoverEnabled: false
    Accessible.ignored: true
    onClicked: mouse => {
        if (area.available && area.moreMenu)
            area.moreMenu.popupAt(area, mouse.x, mouse.y)
    }
}
