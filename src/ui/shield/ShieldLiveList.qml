import QtQuick
import QtQuick.Controls.Basic
import Ostrelin

// The live events, newest first, one row per event under dividers, at most 1000 wide.
Item {
    id: live
    property var model: null
    property string emptyText

    Text {
        objectName: "liveEmpty"
        anchors.centerIn: parent
        visible: !live.model || live.model.count === 0
        text: live.emptyText
        textFormat: Text.PlainText
        font: Theme.body(15)
        color: Theme.secondaryText
    }

    ListView {
        id: list
        objectName: "liveRows"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 1000)
        clip: true
        visible: count > 0
        model: live.model
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ThemedScrollBar {}

        // The list is one Tab stop; Up and Down move between the rows, the Menu key or Shift+F10
        // opens the current row's menu.
        activeFocusOnTab: true
        keyNavigationEnabled: true
        Keys.onUpPressed: { decrementCurrentIndex(); ringOnCurrent() }
        Keys.onDownPressed: { incrementCurrentIndex(); ringOnCurrent() }
        function ringOnCurrent() {
            if (currentItem) {
                currentItem.forceActiveFocus(Qt.TabFocusReason)
                currentItem.focusReason = Qt.TabFocusReason
            }
        }

        delegate: RowItem {
            id: row
            required property int index
            required property string severity
            required property color severityColor
            required property string title
            required property bool critical
            // RowItem has its own `detail`; the role is read through the model.
            required property var model

            objectName: "liveRow"
            width: ListView.view.width
            padding: 12
            leftPadding: 16
            rightPadding: 16
            focusPolicy: Qt.ClickFocus
            focus: ListView.isCurrentItem
            text: row.title
            detail: model.detail
            fill: critical ? Theme.faded(Theme.red, 0.08) : Theme.faded(Theme.red, 0)
            Keys.onMenuPressed: row.openMenu(24, row.height / 2)
            Keys.onPressed: event => {
                if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
                    row.openMenu(24, row.height / 2)
                    event.accepted = true
                }
            }

            function openMenu(x, y) {
                list.currentIndex = index
                menu.entries = live.model ? live.model.menu(index) : []
                if (menu.entries.length > 0)
                    menu.popup(row, x, y)
            }

            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: eventPoint => row.openMenu(eventPoint.position.x, eventPoint.position.y)
            }
            ActionMenu {
                id: menu
                objectName: "liveRowMenu"
                onPicked: action => live.model.trigger(row.index, action)
            }

            Rectangle {
                parent: row.background
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.hairline
            }

            contentItem: Row {
                Text {
                    width: 70
                    text: row.severity
                    textFormat: Text.PlainText
                    font: Theme.code(10, Font.DemiBold, 0.8)
                    color: row.severityColor
                    elide: Text.ElideRight
                    topPadding: 3
                }
                Column {
                    width: parent.width - 70
                    spacing: 3
                    SelectableText {
                        objectName: "liveTitle"
                        width: parent.width
                        text: row.title
                        font: Theme.body(15, Font.Medium)
                        // A long title wraps at word boundaries onto a second line rather than
                        // being cut in the middle of a word at the row's edge.
                        maximumLineCount: 2
                    }
                    SelectableText {
                        objectName: "liveDetail"
                        width: parent.width
                        visible: text.length > 0
                        text: row.detail
                        font: Theme.code(12)
                        color: Theme.secondaryText
                        maximumLineCount: 2
                    }
                }
            }
        }
    }
}
