import QtQuick
import QtQuick.Shapes
import Velor

// The home destination's icon: the house outline and its door, stroked 1.5 px with round caps
// and joins, drawn for whatever size it is given.
Shape {
    id: glyph
    property color color: VelorPalette.primaryText
    implicitWidth: 17
    implicitHeight: 17
    antialiasing: true

    ShapePath {
        strokeColor: glyph.color
        strokeWidth: 1.5
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        PathSvg { path: MainWindowBridge.homeGlyphPath(glyph.width, glyph.height) }
    }
}
