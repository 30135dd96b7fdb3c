import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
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

    TextLabel {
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
    TextArea {
        id: area
        Layout.fillWidth: true
        visible: field.lines > 1
        // Starts at `lines` lines and grows with its text up to eight.
        Layout.preferredHeight: Math.min(Math.max(contentHeight, field.lines * field.lineHeight), 8 * field.lineHeight)
                                + topPadding + bottomPadding
        clip: true
        wrapMode: TextArea.Wrap
        textFormat: TextEdit.PlainText
        leftPadding: 14
        rightPadding: 14
        topPadding: 12
        bottomPadding: 12
        font: Theme.body(15)
        color: Theme.ink
        selectionColor: Theme.faded(Theme.accent, 0.35)
        selectedTextColor: Theme.ink
        text: field.value
        Accessible.name: field.label
        // Tab and Shift+Tab go on to the next control instead of typing a tab: no keyboard user is
        // held in the form's text.
        Keys.onTabPressed: event => {
            area.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            event.accepted = true
        }
        Keys.onBacktabPressed: event => {
            area.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
            event.accepted = true
        }
        background: Rectangle {
            radius: Theme.fieldRadius
            color: Theme.card
            border.width: area.activeFocus ? 1.5 : 1
            border.color: area.activeFocus ? Theme.ink : Theme.controlBorder
        }
        onTextChanged: {
            if (text !== field.value)
                field.edited(text)
        }
    }
    TextLabel {
        Layout.fillWidth: true
        visible: field.hint.length > 0
        text: field.hint
        textFormat: Text.PlainText
        font: Theme.body(12)
        color: Theme.secondaryText
        wrapMode: Text.Wrap
    }
}
