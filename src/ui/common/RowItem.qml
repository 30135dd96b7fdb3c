import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrelin

// A list row that reacts like a button: hover, press and focus ring over the whole row. It shows
// `text` over `detail` unless the row gives its own contentItem. A screen reader reads it as the
// push button it is; a list view of rows names itself as a list.
T.Button {
    id: row
    property string detail
    property string accessibleName: detail.length > 0 ? text + ", " + detail : text
    /// The row's own fill (a critical row's tint) under the hover and press feedback.
    property color fill: Theme.faded(Theme.raised, 0)

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(48, implicitContentHeight + topPadding + bottomPadding)
    padding: 12
    leftPadding: 16
    rightPadding: 16
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    font: Theme.body(15, Font.Medium)
    Accessible.name: accessibleName
    // A row of a list that keeps one Tab stop still takes the focus the arrows give it.
    Accessible.focusable: true
    // Pressed through the accessibility tree (voice control, switch access) as by a click.
    Accessible.onPressAction: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        color: row.fill
        Rectangle {
            anchors.fill: parent
            color: row.down ? Theme.faded(Theme.ink, 0.10) : row.hovered ? Theme.faded(Theme.ink, 0.04) : "transparent"
        }
        FocusRing { target: row; gap: -2 }
    }
    contentItem: ColumnLayout {
        spacing: 3
        Text {
            Layout.fillWidth: true
            text: row.text
            textFormat: Text.PlainText
            font: row.font
            color: Theme.ink
            elide: Text.ElideRight
        }
        Text {
            Layout.fillWidth: true
            visible: text.length > 0
            text: row.detail
            textFormat: Text.PlainText
            font: Theme.body(13.5)
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
    }
}
