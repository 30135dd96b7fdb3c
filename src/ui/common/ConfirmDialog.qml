import QtQuick
import QtQuick.Layouts
import Ostrelin

// A yes/no question.
HostDialog {
    id: dialog
    property string message
    answerValue: true

    TextLabel {
        objectName: "dialogText"
        Layout.fillWidth: true
        visible: dialog.message.length > 0
        text: dialog.message
        textFormat: Text.PlainText
        font: Theme.body(15)
        lineHeight: Theme.bodyLineHeight
        color: Theme.outline
        wrapMode: Text.Wrap
    }
}
