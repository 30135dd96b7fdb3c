import QtQuick
import QtQuick.Layouts
import Ostrelin

// A row of exclusive choices above one text field; the field's hint is that of the chosen entry.
// Answers {choice, text}.
HostDialog {
    id: dialog
    property var choices: []
    property var placeholders: []
    property int current: 0
    answerValue: ({ choice: dialog.current, text: field.text })

    RowLayout {
        objectName: "choices"
        spacing: 8
        Repeater {
            model: dialog.choices
            delegate: PillButton {
                required property int index
                required property string modelData
                objectName: "choice" + index
                text: modelData
                kind: index === dialog.current ? "filled" : "outlined"
                Accessible.role: Accessible.RadioButton
                Accessible.checkable: true
                Accessible.checked: index === dialog.current
                onClicked: dialog.current = index
            }
        }
    }
    Field {
        id: field
        objectName: "textField"
        Layout.fillWidth: true
        focus: true
        placeholderText: dialog.placeholders[dialog.current] ?? ""
    }
}
