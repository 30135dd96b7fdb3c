import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrelin

// A settings row: a label and a description on the left, the switch on the right; the whole row
// toggles it (one switch control, so readers hear a check box with its label).
T.Switch {
    id: row
    property string description
    property string accessibleName: text

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(56, implicitContentHeight + topPadding + bottomPadding)
    padding: 12
    leftPadding: 16
    rightPadding: 16 + indicator.width + spacing
    spacing: 16
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    font: Theme.body(15, Font.Medium)
    Accessible.name: accessibleName
    Accessible.description: description
    Accessible.onPressAction: { toggle(); toggled(); clicked() }
    Accessible.onToggleAction: { toggle(); toggled(); clicked() }
    Keys.onReturnPressed: { toggle(); toggled(); clicked() }
    Keys.onEnterPressed: { toggle(); toggled(); clicked() }

    indicator: SwitchTrack {
        x: row.width - width - 16
        y: (row.height - height) / 2
        on: row.checked
        down: row.down
        opacity: row.enabled ? 1 : 0.4
    }
    background: Rectangle {
        radius: 12
        color: row.down ? Theme.faded(Theme.ink, 0.10) : row.hovered ? Theme.faded(Theme.ink, 0.04) : "transparent"
        FocusRing { target: row; gap: 0 }
    }
    contentItem: ColumnLayout {
        spacing: 2
        opacity: row.enabled ? 1 : 0.5
        Text {
            Layout.fillWidth: true
            text: row.text
            textFormat: Text.PlainText
            font: row.font
            color: Theme.ink
            wrapMode: Text.Wrap
        }
        Text {
            Layout.fillWidth: true
            visible: text.length > 0
            text: row.description
            textFormat: Text.PlainText
            font: Theme.body(13.5)
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
    }
}
