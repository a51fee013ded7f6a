import QtQuick
import QtQuick.Controls.Basic
import Velor

// A vertical scroll area with the design system's thin overlay scroller (a thin knob that shows
// while scrolling or hovered and hides again) and `horizontalContentMargin` px of margin left and
// right of the content. It scrolls the control that takes the keyboard's focus into sight.
ScrollView {
    id: view
    property real horizontalContentMargin: 0
    readonly property FocusReveal focusReveal: FocusReveal { view: view }

    leftPadding: horizontalContentMargin
    rightPadding: horizontalContentMargin
    contentWidth: availableWidth
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    ScrollBar.vertical: ThinScrollBar {
        parent: view
        x: view.mirrored ? 0 : view.width - width
        y: view.topPadding
        height: view.availableHeight
    }
}
