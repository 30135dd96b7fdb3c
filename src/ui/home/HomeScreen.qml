import QtQuick
import QtQuick.Layouts
import Ostrelin

// The first screen: the logo bar, then the progress indicator, the welcome card or the grid of cards,
// whichever the controller says.
FocusScope {
    id: screen
    required property HomeScreenController controller
    readonly property bool loading: controller.loading

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    // F5 and Ctrl+R reload the page on top; the pages below it leave the keys to it.
    PageShortcut {
        page: screen
        sequences: ["F5", "Ctrl+R"]
        active: screen.controller.showGrid
        onActivated: screen.controller.reload()
    }

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 60

        Logo {
            objectName: "logo"
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            size: 22
        }
        IconButton {
            id: addButton
            objectName: "addButton"
            anchors.right: menuButton.visible ? menuButton.left : parent.right
            anchors.rightMargin: menuButton.visible ? 4 : 12
            anchors.verticalCenter: parent.verticalCenter
            visible: screen.controller.showAdd
            glyph: "+"
            glyphSize: 24
            accessibleName: screen.controller.addTooltip
            onClicked: addMenu.open()

            ActionMenu {
                id: addMenu
                objectName: "addMenu"
                y: addButton.height + 4
                x: addButton.width - width
                entries: screen.controller.addMenu
                onPicked: action => screen.controller.add(action)
            }
        }
        IconButton {
            id: menuButton
            objectName: "menuButton"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            glyph: "⋮"
            glyphSize: 22
            accessibleName: screen.controller.menuLabel
            onClicked: homeMenu.open()

            MenuPopup {
                id: homeMenu
                objectName: "homeMenu"
                y: menuButton.height + 4
                x: menuButton.width - width

                MenuEntry {
                    objectName: "allLiveEntry"
                    visible: screen.controller.hasAllLive
                    height: visible ? implicitHeight : 0
                    iconName: "bolt"
                    text: screen.controller.allLiveLabel
                    onTriggered: screen.controller.openAllLive()
                }
                MenuEntry {
                    objectName: "ledgerEntry"
                    iconName: "bell"
                    text: screen.controller.ledgerLabel
                    onTriggered: screen.controller.openLedger()
                }
                MenuSwitchEntry {
                    objectName: "startAtLoginEntry"
                    visible: !!screen.controller.startAtLogin
                    text: screen.controller.startAtLogin?.label ?? ""
                    checked: screen.controller.startAtLogin?.enabled ?? false
                    // The controller says what the folder holds; the switch follows it again
                    // (a write that failed puts it back).
                    onToggled: {
                        screen.controller.startAtLogin.setEnabled(checked)
                        checked = Qt.binding(() => screen.controller.startAtLogin?.enabled ?? false)
                    }
                }
            }
        }
    }

    Spinner {
        objectName: "progress"
        anchors.centerIn: parent
        running: screen.loading
    }

    // The secret store could not be read: said in its words, with a retry, never as an empty list.
    FocusScope {
        objectName: "storeError"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: screen.controller.showError
        focus: visible

        ColumnLayout {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 520)
            spacing: 14

            Heading {
                Layout.fillWidth: true
                text: screen.controller.errorTitle
                textFormat: Text.PlainText
                font: Theme.heading(22)
                color: Theme.ink
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            TextLabel {
                objectName: "storeErrorText"
                Layout.fillWidth: true
                text: screen.controller.errorText
                textFormat: Text.PlainText
                font: Theme.body(15)
                lineHeight: Theme.bodyLineHeight
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            PillButton {
                objectName: "retryButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 6
                kind: "filled"
                focus: true
                text: screen.controller.retryLabel
                onClicked: screen.controller.retry()
            }
        }
    }

    HomeWelcome {
        objectName: "welcome"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: screen.controller.showWelcome
        focus: visible
        controller: screen.controller
    }

    // What every pairing saw in the last 24 hours, above their cards.
    RowLayout {
        id: totalsRow
        objectName: "totals"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        visible: screen.controller.showGrid && screen.controller.totals.length > 0
        height: visible ? implicitHeight + 12 : 0
        spacing: 20
        Text {
            Layout.fillWidth: true
            text: screen.controller.totalsTitle
            textFormat: Text.PlainText
            font: Theme.label(11.5)
            color: Theme.secondaryText
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Repeater {
            model: screen.controller.totals.length
            delegate: ColumnLayout {
                id: total
                required property int index
                readonly property var modelData: screen.controller.totals[index]
                spacing: 2
                Accessible.role: Accessible.StaticText
                Accessible.name: total.modelData.value + " " + total.modelData.name
                Text {
                    text: total.modelData.value
                    textFormat: Text.PlainText
                    font: Theme.figure(20)
                    color: total.modelData.hasColor ? total.modelData.color : Theme.ink
                }
                Text {
                    text: total.modelData.name
                    textFormat: Text.PlainText
                    font: Theme.label(10.5)
                    color: Theme.secondaryText
                }
            }
        }
        PillButton {
            objectName: "allLiveButton"
            visible: screen.controller.hasAllLive
            kind: "outlined"
            text: screen.controller.allLiveLabel
            onClicked: screen.controller.openAllLive()
        }
    }

    GridView {
        id: grid
        // The control with the keyboard focus is scrolled into view.
        FocusInView { flickable: grid }
        objectName: "grid"
        anchors.top: totalsRow.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        visible: screen.controller.showGrid
        focus: visible
        clip: true
        keyNavigationEnabled: true
        activeFocusOnTab: true
        // The arrows move between the cards and keep the focus ring on the one reached.
        Keys.onLeftPressed: { moveCurrentIndexLeft(); ringOnCurrent() }
        Keys.onRightPressed: { moveCurrentIndexRight(); ringOnCurrent() }
        Keys.onUpPressed: { moveCurrentIndexUp(); ringOnCurrent() }
        Keys.onDownPressed: { moveCurrentIndexDown(); ringOnCurrent() }
        function ringOnCurrent() {
            if (currentItem)
                // A function of the delegate below.
                currentItem.showRing() // qmllint disable type
        }
        boundsBehavior: Flickable.DragOverBounds
        model: screen.controller.cards

        readonly property int tileMax: screen.controller.tileMaxWidth
        readonly property int columns: Math.max(1, Math.ceil(width / (tileMax + 12)))
        cellWidth: Math.floor(width / columns)
        cellHeight: screen.controller.tileHeight + 12

        // Pulling the grid down past its top reloads the list.
        property bool pulled: false
        onContentYChanged: if (dragging && contentY - originY < -72) pulled = true
        onDraggingChanged: {
            if (!dragging && pulled) {
                pulled = false
                screen.controller.reload()
            }
        }

        header: Item {
            width: grid.width
            height: screen.controller.refreshing || grid.pulled ? 36 : 4
            Spinner {
                anchors.centerIn: parent
                size: 28
                running: parent.height > 4
            }
        }

        delegate: FocusScope {
            id: cell
            required property QtObject card
            required property int index
            width: grid.cellWidth
            height: grid.cellHeight

            // The grid already moved the focus here; the card is told it came from the keyboard.
            function showRing() {
                tile.forceActiveFocus(Qt.TabFocusReason)
                tile.focusReason = Qt.TabFocusReason
            }

            HomeCard {
                id: tile
                objectName: "homeCard"
                anchors.fill: parent
                anchors.margins: 6
                card: cell.card
                focus: true
                onClicked: {
                    grid.currentIndex = cell.index
                    cell.card.open()
                }
            }
        }
    }
}
