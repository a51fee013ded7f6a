import QtQml

// Calls `changed(newValue)` every time `value` changes to a different value, never for the value
// it starts with.
QtObject {
    id: watcher
    property var value
    signal changed(var newValue)

    property var _last
    property bool _ready: false

    onValueChanged: {
        if (!_ready || value === _last)
            return
        _last = value
        changed(value)
    }
    Component.onCompleted: {
        _last = value
        _ready = true
    }
}
