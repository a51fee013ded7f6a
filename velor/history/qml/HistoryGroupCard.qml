import QtQuick
import Velor

// The card that holds the rows of one day: the card surface at full width with corner radius 18.
// The history list draws it one row at a time: `first` rounds the top corners, `last` the bottom
// ones, so the rows of a day read as one card.
Item {
    id: card
    default property alias content: column.data
    property bool first: true
    property bool last: true

    implicitHeight: column.implicitHeight

    // The surface: the rounded card, with the inner joins between rows squared off.
    Item {
        anchors.fill: parent
        clip: true
        CardBackground {
            cornerRadius: 18
            x: 0
            width: parent.width
            y: card.first ? 0 : -20
            height: parent.height + (card.first ? 0 : 20) + (card.last ? 0 : 20)
        }
    }
    Column {
        id: column
        width: parent.width
        spacing: 0
    }
}
