import QtQuick
import QtQuick.Templates as T
import Ostrelin

// An on/off switch with an optional text before the track.
T.Switch {
    id: control
    property string accessibleName: text

    implicitWidth: implicitContentWidth + implicitIndicatorWidth + leftPadding + rightPadding
                   + (text.length > 0 ? spacing : 0)
    implicitHeight: Math.max(implicitContentHeight, implicitIndicatorHeight) + topPadding + bottomPadding
    padding: 4
    spacing: 10
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    font: Theme.body(15)
    Accessible.name: accessibleName
    Accessible.onPressAction: { toggle(); toggled(); clicked() }
    Accessible.onToggleAction: { toggle(); toggled(); clicked() }
    Keys.onReturnPressed: { toggle(); toggled(); clicked() }
    Keys.onEnterPressed: { toggle(); toggled(); clicked() }

    indicator: SwitchTrack {
        x: control.width - width - control.rightPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        on: control.checked
        down: control.down
        opacity: control.enabled ? (control.hovered ? 0.9 : 1) : 0.4
        FocusRing { target: control }
    }
    contentItem: Text {
        rightPadding: control.indicator.width + control.spacing
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: Theme.ink
        opacity: control.enabled ? 1 : 0.5
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
