import QtQuick
import Ostrelin

// The ranked country list in a card: `rows` from the controller (code, flag, name, detail,
// fraction, selected). With `pickable`, a click on a row reports its code.
Card {
    id: list
    property var rows: []
    property bool pickable: false
    signal picked(string code)

    padding: 0
    clip: true
    implicitHeight: column.implicitHeight + 8

    Column {
        id: column
        y: 4
        width: parent.width
        Repeater {
            model: list.rows
            delegate: CountryRow {
                required property var modelData
                entry: modelData
                width: column.width
                pickable: list.pickable
                onClicked: list.picked(modelData.code)
            }
        }
    }
}
