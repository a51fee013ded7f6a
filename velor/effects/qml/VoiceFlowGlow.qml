import QtQuick
import Velor

// The soft, moving light behind a voice surface: a gradient underlay and, unless the desktop asks
// for reduced motion, the GPU glow over it. A round glow of `size` × `size` unless `canvasSize`
// gives the rectangle (a capsule). Takes no input and is hidden from accessibility.
Item {
    id: glow

    property real level: 0
    property color color: "white"
    property var colors: []
    property bool animated: true
    property voiceGlowMotion motion
    property real visualState: 0
    property bool dark: false
    property real size: 100
    // A size, or undefined for a round glow.
    property var canvasSize: undefined
    property real intensity: 1
    property bool reduceMotion: ReduceMotionSetting.reduced

    readonly property bool hasCanvasSize: canvasSize !== undefined && canvasSize !== null
    readonly property var surfaceColors: colors.length > 0 ? colors : [color]
    readonly property var underlayColors: colors.length === 0 ? [color, color]
                                        : colors.length === 1 ? [colors[0], colors[0]] : colors
    readonly property real underlayOpacity: visualState > 2.5 ? 0
                                          : motion.aurora ? (reduceMotion && !hasCanvasSize ? 1 : 0) : 1
    // The GPU layer while one is shown (tests).
    readonly property VoiceFlowCanvas canvas: surfaceLoader.item

    implicitWidth: content.width
    implicitHeight: content.height
    Accessible.ignored: true

    Item {
        id: content
        anchors.centerIn: parent
        width: glow.hasCanvasSize ? glow.canvasSize.width : glow.size
        height: glow.hasCanvasSize ? glow.canvasSize.height : glow.size
        visible: glow.animated

        VoiceFlowUnderlay {
            objectName: "underlay"
            anchors.fill: parent
            colors: glow.underlayColors
            radius: glow.size / 2
            intensity: glow.intensity
            opacity: glow.underlayOpacity
            visible: opacity > 0
        }

        Loader {
            id: surfaceLoader
            anchors.fill: parent
            active: glow.animated && !glow.reduceMotion
            sourceComponent: VoiceFlowSurface {
                level: glow.level
                colors: glow.surfaceColors
                dark: glow.dark
                motion: glow.motion
                visualState: glow.visualState
                round: !glow.hasCanvasSize
                intensity: glow.intensity
            }
        }
    }
}
