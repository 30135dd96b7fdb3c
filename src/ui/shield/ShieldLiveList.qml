import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ostrelin

// The live events, newest first, one row per event under dividers, at most 1000 wide, under a
// search field and the level and decision chips. The filter model decides which rows are shown;
// Ctrl+F puts the cursor in the search and Escape empties it. A list at its top shows each new
// event at once; one the user scrolled keeps its place and says how many came in above.
Item {
    id: live
    /// The screen's LiveFilter: the rows shown, the chips and the hidden count.
    property var filter: null
    property string emptyText

    // One group of chips, one Tab stop: Left and Right move between its chips, Space and Enter
    // check the one in focus. Tab comes back to the chip last moved to.
    component ChipGroup: Row {
        id: group
        property string name
        property var chips: []
        property var chosen: []
        property int focusIndex: 0
        signal toggled(string value)
        spacing: 6

        function move(to) {
            const chip = repeater.itemAt(Math.max(0, Math.min(to, repeater.count - 1)))
            if (chip)
                chip.forceActiveFocus(Qt.TabFocusReason)
        }
        Repeater {
            id: repeater
            model: group.chips
            delegate: ChipButton {
                required property var modelData
                required property int index
                objectName: group.name + modelData.value
                implicitHeight: 28
                text: modelData.label
                focusPolicy: index === group.focusIndex ? Qt.StrongFocus : Qt.ClickFocus
                onActiveFocusChanged: if (activeFocus) group.focusIndex = index
                Keys.onLeftPressed: group.move(index - 1)
                Keys.onRightPressed: group.move(index + 1)
                // Pressing the chip flips `checked` itself; the filter's choice sets it back
                // in line, including when "Tout afficher" clears every chip.
                readonly property bool chosen: group.chosen.includes(modelData.value)
                checked: chosen
                onChosenChanged: checked = chosen
                onClicked: group.toggled(modelData.value)
            }
        }
    }

    Shortcut {
        sequence: "Ctrl+F"
        enabled: live.visible && live.filter !== null
        onActivated: search.forceActiveFocus(Qt.ShortcutFocusReason)
    }

    ColumnLayout {
        id: bar
        objectName: "liveFilterBar"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 24, 1000 - 24)
        anchors.topMargin: 12
        spacing: 8

        SearchField {
            id: search
            objectName: "liveSearch"
            Layout.fillWidth: true
            placeholderText: live.filter?.placeholder ?? ""
            // Typing keeps this binding: the field shows the filter's search when another layout or
            // "Tout afficher" changed it.
            text: live.filter?.query ?? ""
            onTextChanged: if (live.filter && live.filter.query !== text) live.filter.query = text
        }
        Flow {
            objectName: "liveChips"
            Layout.fillWidth: true
            spacing: 6
            ChipGroup {
                name: "levelChip_"
                chips: live.filter?.levelChips ?? []
                chosen: live.filter?.levels ?? []
                onToggled: value => live.filter?.toggleLevel(value)
            }
            // A gap between the two groups of chips.
            Item { width: 10; height: 28 }
            ChipGroup {
                name: "decisionChip_"
                chips: live.filter?.decisionChips ?? []
                chosen: live.filter?.decisions ?? []
                onToggled: value => live.filter?.toggleDecision(value)
            }
        }
        RowLayout {
            Layout.fillWidth: true
            visible: live.filter?.filtering ?? false
            spacing: 8
            TextLabel {
                objectName: "liveHidden"
                Layout.fillWidth: true
                text: live.filter?.hiddenText ?? ""
                textFormat: Text.PlainText
                font: Theme.body(13.5)
                color: Theme.secondaryText
                elide: Text.ElideRight
            }
            FlatButton {
                objectName: "liveShowAll"
                implicitHeight: 30
                text: live.filter?.clearText ?? ""
                onClicked: live.filter?.clear()
            }
        }
    }

    TextLabel {
        objectName: "liveEmpty"
        anchors.centerIn: list
        width: Math.min(list.width - 32, implicitWidth)
        visible: !live.filter || live.filter.count === 0
        text: !live.filter || live.filter.total === 0 ? live.emptyText : live.filter.noMatchText
        textFormat: Text.PlainText
        font: Theme.body(15)
        color: Theme.secondaryText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }

    PillButton {
        objectName: "liveNewEvents"
        anchors.top: list.top
        anchors.topMargin: 8
        anchors.horizontalCenter: list.horizontalCenter
        z: 1
        visible: list.unseen > 0 && list.visible
        kind: "filled"
        implicitHeight: 34
        text: live.filter?.newEventsText(list.unseen) ?? ""
        onClicked: list.toTop()
    }

    ListView {
        id: list
        // The control with the keyboard focus is scrolled into view.
        FocusInView { flickable: list }
        objectName: "liveRows"
        Accessible.role: Accessible.List
        Accessible.name: live.filter?.title ?? ""
        anchors.top: bar.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 1000)
        clip: true
        visible: count > 0
        model: live.filter
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ThemedScrollBar {}

        /// Events that came in above the rows shown since the user scrolled away from the top.
        property int unseen: 0
        /// Whether the list was at its top when rows were last about to come in.
        property bool wasAtTop: true
        readonly property bool atTop: contentY <= originY + 1
        onAtTopChanged: if (atTop) unseen = 0
        function toTop() {
            positionViewAtBeginning()
            unseen = 0
        }
        Connections {
            target: live.filter
            // The view keeps the rows it shows in place when rows come in above them, which is right
            // for a list the user scrolled; a list at its top moves up to show them.
            function onRowsAboutToBeInserted() { list.wasAtTop = list.atTop }
            function onRowsInserted() {
                if (list.wasAtTop)
                    list.positionViewAtBeginning()
            }
            function onArrived() {
                if (!list.wasAtTop)
                    ++list.unseen
            }
        }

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
            accessibleName: row.severity + ", " + row.title + ", " + model.detail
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
                menu.entries = live.filter ? live.filter.menu(index) : []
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
                onPicked: action => live.filter.trigger(row.index, action)
            }

            Rectangle {
                parent: row.background
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.hairline
            }

            contentItem: Row {
                TextLabel {
                    width: 70
                    text: row.severity
                    textFormat: Text.PlainText
                    font: Theme.code(10, Font.DemiBold, 0.8)
                    color: Theme.readable(row.severityColor)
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
