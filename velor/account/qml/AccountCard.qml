import QtQuick
import Velor

// The card that frames a group of rows on the account, profile, souls and invite pages: the
// content inset 18 px at the sides and 4 px above and below (rows bring their own padding), as
// wide as offered and, with `fillHeight`, as high as offered with the content centred; on the
// card surface with corner radius 22.
Item {
    id: card
    property bool fillHeight: false
    default property alias content: column.data

    implicitWidth: column.implicitWidth + 36
    implicitHeight: column.implicitHeight + 8
    width: parent ? parent.width : implicitWidth
    height: fillHeight && parent ? parent.height : implicitHeight

    CardBackground { anchors.fill: parent; cornerRadius: 22 }
    Column {
        id: column
        x: 18
        width: card.width - 36
        anchors.verticalCenter: parent.verticalCenter
    }
}
