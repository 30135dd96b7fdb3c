import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ostrelin

// An hour and a minute; the answer is minutes since midnight.
HostDialog {
    id: dialog
    property int hour: 0
    property int minute: 0
    answerValue: hours.value * 60 + minutes.value

    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 10
        TwoDigitSpin {
            id: hours
            objectName: "hourSpin"
            focus: true
            to: 23
            value: dialog.hour
        }
        Text {
            text: ":"
            textFormat: Text.PlainText
            font: Theme.figure(30)
            color: Theme.ink
        }
        TwoDigitSpin {
            id: minutes
            objectName: "minuteSpin"
            to: 59
            value: dialog.minute
        }
    }
}
