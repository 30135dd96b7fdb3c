import QtQuick
import QtQuick.Layouts
import Ostrelin

// A value to copy (an address, a record), in monospace and selectable; hidden when empty.
TextEdit {
    Layout.fillWidth: true
    visible: text.length > 0
    readOnly: true
    selectByMouse: true
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.WrapAnywhere
    font: Theme.code(12.5)
    color: Theme.ink
    selectionColor: Theme.faded(Theme.accent, 0.35)
}
