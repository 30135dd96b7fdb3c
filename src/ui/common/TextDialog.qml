import QtQuick
import QtQuick.Layouts
import Ostrelin

// Asks for one text, on one line or several. On several lines Enter starts a new line and
// Ctrl+Enter confirms.
HostDialog {
    id: dialog
    property string label
    property string initial
    property string placeholder
    property bool multiline: false
    readonly property string value: multiline ? area.text : field.text
    answerValue: value
    // A text field describes itself by its placeholder as it is shown; the instructions above it
    // say more.
    onOpened: {
        field.Accessible.description = label
        area.area.Accessible.description = label
    }

    TextLabel {
        Layout.fillWidth: true
        visible: dialog.label.length > 0
        text: dialog.label
        textFormat: Text.PlainText
        font: Theme.body(13.5)
        lineHeight: Theme.smallLineHeight
        color: Theme.secondaryText
        wrapMode: Text.Wrap
    }
    Field {
        id: field
        objectName: "textField"
        Layout.fillWidth: true
        visible: !dialog.multiline
        focus: !dialog.multiline
        text: dialog.initial
        placeholderText: dialog.placeholder
        Accessible.name: dialog.heading
        Component.onCompleted: selectAll()
    }
    AreaField {
        id: area
        objectName: "textArea"
        Layout.fillWidth: true
        visible: dialog.multiline
        focus: dialog.multiline
        text: dialog.initial
        placeholderText: dialog.placeholder
        area.Accessible.name: dialog.heading
        area.Keys.onPressed: event => {
            if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                    && (event.modifiers & Qt.ControlModifier)) {
                dialog.confirm()
                event.accepted = true
            }
        }
    }
}
