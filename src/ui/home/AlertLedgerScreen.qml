import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrelin

// The alerts held back, newest first: one row each with its title, its shield, why it was held and
// when; a row opens its shield on the live list. The list is one Tab stop; Up and Down move between
// the rows, Enter or Space opens the current one.
FocusScope {
    id: page
    required property AlertLedgerScreenController controller
    readonly property string title: controller.title

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    ListView {
        id: list
        objectName: "ledgerRows"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 32, 900)
        clip: true
        focus: true
        boundsBehavior: Flickable.StopAtBounds
        model: page.controller.entries
        T.ScrollBar.vertical: ThemedScrollBar {}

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
        // A Tab into the list shows the ring on its current row at once.
        onActiveFocusChanged: if (activeFocus && currentItem) ringOnCurrent()

        header: ColumnLayout {
            width: list.width
            spacing: 0
            TextLabel {
                objectName: "ledgerIntro"
                Layout.fillWidth: true
                Layout.topMargin: 4
                Layout.bottomMargin: 14
                text: page.controller.intro
                textFormat: Text.PlainText
                font: Theme.body(14)
                lineHeight: Theme.bodyLineHeight
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
            TextLabel {
                objectName: "ledgerEmpty"
                Layout.fillWidth: true
                Layout.topMargin: 48
                visible: page.controller.empty
                text: page.controller.emptyText
                textFormat: Text.PlainText
                font: Theme.body(15)
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }

        delegate: RowItem {
            id: row
            required property int index
            required property string time
            required property string label
            required property string title
            required property string why
            // RowItem has its own `accessibleName`; the role is read through the model.
            required property var model

            objectName: "ledgerRow"
            width: ListView.view.width
            leftPadding: 12
            rightPadding: 12
            focusPolicy: Qt.ClickFocus
            focus: ListView.isCurrentItem
            text: title
            accessibleName: model.accessibleName
            onClicked: {
                list.currentIndex = index
                page.controller.open(index)
            }

            contentItem: ColumnLayout {
                spacing: 4
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    TextLabel {
                        Layout.fillWidth: true
                        text: row.title
                        textFormat: Text.PlainText
                        font: Theme.body(15, Font.Medium)
                        color: Theme.ink
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    TextLabel {
                        Layout.alignment: Qt.AlignTop
                        text: row.time
                        textFormat: Text.PlainText
                        font: Theme.code(11.5)
                        color: Theme.secondaryText
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    TextLabel {
                        Layout.maximumWidth: row.availableWidth * 0.45
                        text: row.label
                        textFormat: Text.PlainText
                        font: Theme.body(13.5, Font.DemiBold)
                        color: Theme.secondaryText
                        elide: Text.ElideRight
                    }
                    TextLabel {
                        text: "\u00B7"
                        textFormat: Text.PlainText
                        font: Theme.body(13.5)
                        color: Theme.secondaryText
                    }
                    TextLabel {
                        Layout.fillWidth: true
                        text: row.why
                        textFormat: Text.PlainText
                        font: Theme.body(13.5)
                        color: Theme.ink
                        elide: Text.ElideRight
                    }
                }
            }

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: Theme.hairline
            }
        }
    }
}
