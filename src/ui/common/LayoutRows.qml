import QtQuick
import QtQuick.Layouts

// Rows whose count follows data, inside a Quick Layout. They sit in this positioner rather than
// straight in the layout: this Qt's layouts can still hold a row that a changed count has just
// destroyed, and read it when the window is resized. Each row takes the width of the rows
// (`width: <id>.width`); with none, the rows are hidden, so the layout keeps no spacing for them.
Column {
    id: rows
    property alias model: repeater.model
    property alias delegate: repeater.delegate
    readonly property alias count: repeater.count
    /// The row made for `index`, or null.
    function itemAt(index: int): Item {
        return repeater.itemAt(index)
    }
    Layout.fillWidth: true
    visible: repeater.count > 0
    Repeater {
        id: repeater
    }
}
