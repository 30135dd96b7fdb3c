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
        // Rows are kept by position, so a reload that keeps the count keeps them and their focus.
        Repeater {
            model: list.rows.length
            delegate: CountryRow {
                required property int index
                entry: list.rows[index]
                width: column.width
                pickable: list.pickable
                onClicked: list.picked(entry.code)
            }
        }
    }
}
