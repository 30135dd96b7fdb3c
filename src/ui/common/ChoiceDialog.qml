import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ostrelin

// One option out of a list; the arrows move, Enter takes the highlighted one. As an action sheet,
// the title names what the actions apply to, each action has its icon, and a pick acts at once:
// there is no button to confirm it.
HostDialog {
    id: dialog
    property var options: []
    property int current: -1
    /// A line icon name per option ("" for none).
    property var icons: []
    /// Per option, whether its icon is red.
    property var red: []
    property bool sheet: false
    headingFont: sheet ? Theme.code(15, Font.DemiBold) : Theme.heading(20)
    confirmText: sheet ? "" : Host.okLabel
    cancelText: sheet ? "" : Host.cancelLabel
    answerValue: list.currentIndex
    canConfirm: list.currentIndex >= 0
    // The highlight is the list's own once shown: the arrows and a click move it, so it is set
    // from `current` rather than bound to it.
    onCurrentChanged: list.currentIndex = current

    ListView {
        id: list
        // The control with the keyboard focus is scrolled into view.
        FocusInView { flickable: list }
        objectName: "choiceList"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(contentHeight, 360)
        clip: true
        focus: true
        model: dialog.options
        Component.onCompleted: currentIndex = dialog.current
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds

        delegate: RowItem {
            id: row
            required property int index
            required property string modelData
            width: ListView.view.width
            implicitHeight: 44
            padding: 0
            leftPadding: 12
            focusPolicy: Qt.NoFocus
            text: modelData
            highlighted: ListView.isCurrentItem
            onClicked: {
                list.currentIndex = index
                dialog.confirm()
            }
            background: Rectangle {
                radius: 12
                color: row.highlighted ? Theme.raised : row.hovered ? Theme.faded(Theme.raised, 0.5) : "transparent"
                border.width: row.highlighted && list.activeFocus ? 2 : 0
                border.color: Theme.accent
            }
            contentItem: Row {
                spacing: 12
                LineIcon {
                    objectName: "choiceIcon"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: name.length > 0
                    name: dialog.icons[row.index] ?? ""
                    tint: (dialog.red[row.index] ?? false) ? Theme.red : Theme.ink
                    size: 20
                }
                Text {
                    width: parent.width - (dialog.icons[row.index] ? 32 : 0)
                    height: parent.height
                    text: row.text
                    textFormat: Text.PlainText
                    font: Theme.body(15, row.ListView.isCurrentItem ? Font.DemiBold : Font.Normal)
                    color: Theme.ink
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
            }
        }
    }
}
