import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrelin

// The live events of every pairing, newest first: the search and one chip a pairing above, then one
// row an event naming its pairing; a row opens the event's own screen. The list is one Tab stop; Up
// and Down move between the rows, Enter or Space opens the current one.
FocusScope {
    id: page
    required property AllLiveScreenController controller
    readonly property string title: controller.title

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    ColumnLayout {
        id: top
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 32, 900)
        spacing: 10

        SearchField {
            objectName: "allLiveSearch"
            Layout.fillWidth: true
            Layout.topMargin: 4
            placeholderText: page.controller.searchPlaceholder
            text: page.controller.query
            onTextEdited: page.controller.query = text
        }
        Flow {
            objectName: "allLivePairings"
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: page.controller.pairingChips
                delegate: ChipButton {
                    required property var modelData
                    // Pressing the chip flips `checked` itself; the choice sets it back in line.
                    readonly property bool chosen: page.controller.chosenPairing === modelData.id
                    text: modelData.label
                    checked: chosen
                    onChosenChanged: checked = chosen
                    onClicked: {
                        page.controller.choosePairing(modelData.id)
                        checked = chosen
                    }
                }
            }
        }
        TextLabel {
            objectName: "allLiveSilent"
            Layout.fillWidth: true
            visible: text.length > 0
            text: page.controller.silentText
            textFormat: Text.PlainText
            font: Theme.body(13.5, Font.Medium)
            color: Theme.amber
            wrapMode: Text.Wrap
        }
        TextLabel {
            objectName: "allLiveEmpty"
            Layout.fillWidth: true
            Layout.topMargin: 32
            visible: text.length > 0
            text: page.controller.emptyText
            textFormat: Text.PlainText
            font: Theme.body(15)
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }

    ListView {
        id: list
        objectName: "allLiveRows"
        anchors.top: top.bottom
        anchors.topMargin: 10
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: top.width
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: page.controller.events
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
        onActiveFocusChanged: if (activeFocus && currentItem) ringOnCurrent()

        delegate: RowItem {
            id: row
            required property int index
            required property string pairing
            required property string title
            required property string detail
            required property color rowColor
            required property string time
            required property string accessibleText

            objectName: "allLiveRow"
            width: ListView.view.width
            leftPadding: 12
            rightPadding: 12
            focusPolicy: Qt.ClickFocus
            focus: ListView.isCurrentItem
            text: title
            accessibleName: accessibleText
            onClicked: {
                list.currentIndex = index
                page.controller.openRow(index)
            }

            contentItem: RowLayout {
                spacing: 12
                Rectangle {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 6
                    width: 8
                    height: 8
                    radius: 4
                    color: row.rowColor
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 3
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
                    TextLabel {
                        Layout.fillWidth: true
                        text: row.pairing
                        textFormat: Text.PlainText
                        font: Theme.body(13.5, Font.DemiBold)
                        color: Theme.secondaryText
                        elide: Text.ElideRight
                    }
                    TextLabel {
                        Layout.fillWidth: true
                        text: row.detail
                        textFormat: Text.PlainText
                        font: Theme.body(13)
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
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
