import QtQuick
import QtQuick.Layouts
import Ostrelin

// One field of the incident form: its label, a one-line entry or an area that starts at `lines`
// lines and grows to eight, and a hint under it. `value` follows what is typed; `edited` reports it.
ColumnLayout {
    id: field
    property string label
    property string hint
    property int lines: 1
    property string value
    signal edited(string text)
    spacing: 4

    readonly property real lineHeight: 21

    Text {
        text: field.label
        textFormat: Text.PlainText
        font: Theme.body(13, Font.Medium)
        color: Theme.secondaryText
    }
    Field {
        Layout.fillWidth: true
        visible: field.lines <= 1
        text: field.value
        placeholderText: field.label
        Accessible.name: field.label
        onTextEdited: field.edited(text)
    }
    AreaField {
        id: area
        Layout.fillWidth: true
        visible: field.lines > 1
        Layout.preferredHeight: Math.min(Math.max(area.area.contentHeight, field.lines * field.lineHeight),
                                         8 * field.lineHeight) + 26
        text: field.value
        area.Accessible.name: field.label
        area.onTextChanged: {
            if (area.area.text !== field.value)
                field.edited(area.area.text)
        }
    }
    Text {
        Layout.fillWidth: true
        visible: field.hint.length > 0
        text: field.hint
        textFormat: Text.PlainText
        font: Theme.body(12)
        color: Theme.secondaryText
        wrapMode: Text.Wrap
    }
}
