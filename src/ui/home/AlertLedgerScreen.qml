import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrelin

// The alert history, newest first: one row each with its title, its pairing, what became of it (why
// it was held, marked in amber, or that it was shown) and when; a row opens its pairing on the live
// list. Above it the search, the pairing and level choices and the span a digest opened, each a Tab
// stop; the list is one more; Up and Down move between the rows, Enter or Space opens the current one.
FocusScope {
    id: page
    required property AlertLedgerScreenController controller
    readonly property string title: controller.title

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    // The intro and the filters stay above the rows, in the order Tab takes them.
    ColumnLayout {
        id: filters
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 32, 900)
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
        Flow {
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            spacing: 10
            SearchField {
                objectName: "historySearch"
                width: Math.min(filters.width, 320)
                placeholderText: page.controller.searchText
                text: page.controller.query
                onTextEdited: page.controller.query = text
            }
            DropDown {
                objectName: "historyPairing"
                width: Math.min(filters.width, 260)
                accessibleName: displayText
                textRole: "text"
                model: page.controller.pairingChoices
                currentIndex: page.controller.pairingIndex
                onActivated: index => page.controller.pairingIndex = index
            }
            DropDown {
                objectName: "historyLevel"
                width: Math.min(filters.width, 260)
                accessibleName: displayText
                textRole: "text"
                model: page.controller.levelChoices
                currentIndex: page.controller.levelIndex
                onActivated: index => page.controller.levelIndex = index
            }
            ChipButton {
                objectName: "historySpan"
                visible: page.controller.spanText.length > 0
                checkable: false
                glyph: "\u2715"
                text: page.controller.spanText
                accessibleName: page.controller.spanText + ", " + page.controller.clearSpanText
                onClicked: page.controller.clearSpan()
            }
        }
    }

    ListView {
        id: list
        // The control with the keyboard focus is scrolled into view.
        FocusInView { flickable: list }
        objectName: "ledgerRows"
        anchors.top: filters.bottom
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
                objectName: "ledgerEmpty"
                Layout.fillWidth: true
                Layout.topMargin: 48
                visible: page.controller.empty
                text: page.controller.filtering ? page.controller.noMatchText : page.controller.emptyText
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
            required property bool held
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
                        font: Theme.body(13.5, row.held ? Font.DemiBold : Font.Normal)
                        color: row.held ? Theme.ink : Theme.secondaryText
                        elide: Text.ElideRight
                    }
                }
            }

            // Held ones carry an amber mark on their edge.
            Rectangle {
                visible: row.held
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.topMargin: 8
                anchors.bottomMargin: 8
                width: 3
                radius: 1.5
                color: Theme.amber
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
