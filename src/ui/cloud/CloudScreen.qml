import QtQuick
import QtQuick.Layouts
import Ostrelin

// The cloud screen of a Skerra account: the account's name and menu, the error, the live card, the
// totals, the project cards two per row on a wide screen (a list that builds only the rows on
// screen), and the weekly summary switch. Everything it shows comes from its controller.
FocusScope {
    id: screen
    required property CloudScreenController controller
    readonly property string title: controller.title
    readonly property real contentWidth: Math.min(width - 2 * margin, controller.contentMaxWidth)
    readonly property real margin: width >= 600 ? 24 : 16
    readonly property real contentX: (width - contentWidth) / 2

    /// The account's menu, in the page's bar: it stays in reach whatever the list shows.
    readonly property Component barTools: Component {
        IconButton {
            id: menuButton
            objectName: "menuButton"
            glyph: "\u22EF"
            accessibleName: screen.controller.menuLabel
            onClicked: menu.popup(menuButton, 0, menuButton.height)
            MenuPopup {
                id: menu
                MenuEntry {
                    objectName: "testEntry"
                    text: screen.controller.testLabel
                    enabled: screen.controller.pushOn
                    onTriggered: screen.controller.sendTest()
                }
                MenuEntry {
                    objectName: "removeEntry"
                    text: screen.controller.removeLabel
                    destructive: true
                    onTriggered: screen.controller.remove()
                }
            }
        }
    }

    onWidthChanged: if (controller) controller.setWidth(width)
    onControllerChanged: if (controller) controller.setWidth(width)

    // F5 and Ctrl+R reload the page on top; the pages below it leave the keys to it.
    PageShortcut {
        page: screen
        sequences: ["F5", "Ctrl+R"]
        onActivated: screen.controller.refresh()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    ListView {
        id: list
        // The control with the keyboard focus is scrolled into view.
        FocusInView { flickable: list }
        objectName: "projectList"
        anchors.fill: parent
        clip: true
        focus: true
        spacing: 12
        reuseItems: true
        cacheBuffer: 400
        model: screen.controller.projects
        ThemedScrollBar.vertical: ThemedScrollBar {}
        // Pull past the top and let go to reload.
        onDragEnded: if (contentY < originY - 80 && screen.controller) screen.controller.refresh()

        // The page's top stays in place whatever its header does: the error, the live card and the
        // totals grow and shrink the header, which a list lays out upwards from its first row. While
        // the list stands at its top, it keeps standing there; scrolled down, the rows in view stay.
        property bool atTop: true
        onContentYChanged: atTop = contentY <= originY + 0.5
        onOriginYChanged: if (atTop) contentY = originY

        header: Item {
            width: list.width
            height: head.implicitHeight + 12
            ColumnLayout {
                id: head
                x: screen.contentX
                width: screen.contentWidth
                spacing: 12

                TextLabel {
                    objectName: "accountName"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    text: screen.controller.accountName
                    textFormat: Text.PlainText
                    font: Theme.body(13.5)
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
                TextLabel {
                    objectName: "errorText"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: screen.controller.error
                    textFormat: Text.PlainText
                    font: Theme.body(15)
                    color: Theme.readable(Theme.amber)
                    wrapMode: Text.Wrap
                }
                ProgressLine {
                    Layout.fillWidth: true
                    visible: screen.controller.loading
                    indeterminate: true
                    accessibleName: screen.title
                }
                TextLabel {
                    objectName: "emptyText"
                    Layout.fillWidth: true
                    visible: screen.controller.showEmpty
                    text: screen.controller.emptyText
                    textFormat: Text.PlainText
                    font: Theme.body(15)
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
                CloudLiveCard {
                    objectName: "liveCard"
                    Layout.fillWidth: true
                    visible: screen.controller.showLiveCard
                    card: screen.controller.liveCard
                    wide: screen.controller.wide
                }
                Eyebrow {
                    visible: screen.controller.showTotals
                    text: screen.controller.totalsEyebrow
                }
                GridLayout {
                    objectName: "totals"
                    Layout.fillWidth: true
                    visible: screen.controller.showTotals
                    columns: screen.controller.wide ? 3 : 2
                    columnSpacing: 10
                    rowSpacing: 10
                    Repeater {
                        model: screen.controller.totals.length
                        delegate: Stat {
                            readonly property var modelData: screen.controller.totals[index]
                            required property int index
                            Layout.fillWidth: true
                            // One height and one top for the three, a note under a figure or not.
                            Layout.fillHeight: true
                            Layout.alignment: Qt.AlignTop
                            Layout.preferredWidth: 1
                            Layout.columnSpan: index === 2 && !screen.controller.wide ? 2 : 1
                            label: modelData.label
                            value: modelData.value
                            valueColor: modelData.hasColor ? modelData.color : Theme.ink
                            note: modelData.note
                            valueSize: 26
                        }
                    }
                }
                Eyebrow {
                    visible: screen.controller.showTotals
                    text: screen.controller.appsEyebrow
                }
            }
        }

        delegate: Item {
            id: row
            required property ProjectCard first
            required property ProjectCard second
            required property int firstIndex
            width: list.width
            height: Math.max(left.implicitHeight, right.visible ? right.implicitHeight : 0)

            CloudProjectCard {
                id: left
                x: screen.contentX
                width: screen.controller.wide ? (screen.contentWidth - 12) / 2 : screen.contentWidth
                height: row.height
                card: row.first
                onClicked: screen.controller.openProject(row.firstIndex)
            }
            CloudProjectCard {
                id: right
                visible: row.second !== null
                x: screen.contentX + left.width + 12
                width: left.width
                height: row.height
                card: row.second
                onClicked: screen.controller.openProject(row.firstIndex + 1)
            }
        }

        footer: Item {
            width: list.width
            height: settings.visible ? settings.implicitHeight + 32 : 24
            ColumnLayout {
                id: settings
                x: screen.contentX
                y: 20
                width: screen.contentWidth
                visible: screen.controller.showWeekly
                spacing: 12
                Eyebrow { text: screen.controller.settingsEyebrow }
                SwitchRow {
                    id: weeklySwitch
                    objectName: "weeklySwitch"
                    Layout.fillWidth: true
                    text: screen.controller.weeklyTitle
                    description: screen.controller.weeklySubtitle
                    checked: screen.controller.weekly
                    // The binding stays: the switch follows the server's answer, and goes back
                    // when it refuses.
                    onToggled: screen.controller.setWeekly(checked)
                }
            }
        }
    }
}
