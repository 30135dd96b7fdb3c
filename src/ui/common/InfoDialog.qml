import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ostrelin

// A dialog that tells something: paragraphs in their styles, a copy button that leaves it open,
// and one button that closes it.
HostDialog {
    id: dialog
    /// Maps with text, style ("body", "strong", "code", "small") and selectable.
    property var blocks: []
    property string copyText: ""
    cancelText: ""
    answerValue: true

    Repeater {
        model: dialog.blocks
        delegate: TextEdit {
            required property var modelData
            Layout.fillWidth: true
            readOnly: true
            selectByMouse: modelData.selectable === true
            activeFocusOnPress: modelData.selectable === true
            text: modelData.text
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            color: modelData.style === "small" ? Theme.secondaryText : Theme.ink
            selectionColor: Theme.faded(Theme.accent, 0.35)
            font: modelData.style === "code" ? Theme.code(12.5)
                : modelData.style === "strong" ? Theme.body(15, 600)
                : modelData.style === "small" ? Theme.body(13)
                : Theme.body(15)
        }
    }
    PillButton {
        objectName: "copyButton"
        visible: dialog.copyText.length > 0
        kind: "outlined"
        text: dialog.copyText
        onClicked: Host.copyInfo(dialog.requestId)
    }
}
