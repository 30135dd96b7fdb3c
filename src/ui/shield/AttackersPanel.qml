import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrelin

// The attackers tab: suspects now and bans in force, side by side from a 900-wide window (each
// scrolling on its own), otherwise one column. A row opens the actor's action sheet.
Item {
    id: root
    property QtObject screen: null

    ActorsPanel {
        id: actors
        screen: root.screen
    }
    readonly property bool twoColumns: actors.twoColumns(root.Window.width)
    readonly property bool ready: actors.poll?.ready ?? false
    // Rows are kept by position, so a reload that keeps the counts keeps them and their focus.
    readonly property var actorRows: actors.actorRows
    readonly property var banRows: actors.banRows

    PanelState {
        anchors.fill: parent
        poll: actors.poll
    }

    component SectionTitle: Eyebrow {
        Layout.topMargin: 8
        Layout.bottomMargin: 4
    }
    component EmptyText: TextLabel {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        textFormat: Text.PlainText
        font: Theme.body(14)
        color: Theme.secondaryText
        wrapMode: Text.Wrap
    }
    component AttackerRow: RowItem {
        id: row
        property string flagText
        property string actor
        property string subtitle
        property int subtitleLines: 1
        property string badge
        property color badgeColor: Theme.ink
        property string trailing
        Layout.fillWidth: true
        text: actor
        detail: subtitle
        // What the row shows: the actor, where and how much, its verdict and score (or a ban's end).
        accessibleName: Array.from([actor, subtitle, badge, trailing]).filter(t => t.length > 0).join(", ")
        contentItem: RowLayout {
            spacing: 12
            TextLabel {
                Layout.preferredWidth: 28
                text: row.flagText
                textFormat: Text.PlainText
                font.pixelSize: 22
                color: Theme.secondaryText
                horizontalAlignment: Text.AlignHCenter
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                TextLabel {
                    Layout.fillWidth: true
                    text: row.actor
                    textFormat: Text.PlainText
                    font: Theme.code(14, Font.Medium)
                    color: Theme.ink
                    elide: Text.ElideRight
                }
                TextLabel {
                    Layout.fillWidth: true
                    text: row.subtitle
                    textFormat: Text.PlainText
                    font: Theme.body(13)
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                    maximumLineCount: row.subtitleLines
                    elide: Text.ElideRight
                }
            }
            ColumnLayout {
                spacing: 1
                visible: row.badge.length > 0 || row.trailing.length > 0
                TextLabel {
                    Layout.alignment: Qt.AlignRight
                    visible: row.badge.length > 0
                    text: row.badge
                    textFormat: Text.PlainText
                    font: Theme.code(10.5, Font.Bold, 0.8)
                    color: Theme.readable(row.badgeColor)
                }
                TextLabel {
                    Layout.alignment: Qt.AlignRight
                    text: row.trailing
                    textFormat: Text.PlainText
                    font: Theme.code(11.5)
                    color: Theme.secondaryText
                    horizontalAlignment: Text.AlignRight
                }
            }
        }
    }
    component ActorsSection: ColumnLayout {
        spacing: 0
        SectionTitle { text: actors.actorsTitle }
        EmptyText {
            visible: root.actorRows.length === 0
            text: actors.actorsEmpty
        }
        LayoutRows {
            id: actorList
            model: root.actorRows.length
            delegate: AttackerRow {
                required property int index
                readonly property var entry: root.actorRows[index]
                width: actorList.width
                objectName: "actorRow"
                flagText: entry.flag
                actor: entry.actor
                subtitle: entry.subtitle
                badge: entry.badge
                badgeColor: entry.badgeColor
                trailing: entry.score
                onClicked: actors.openActions(entry.actor, entry.banned)
            }
        }
    }
    component BansSection: ColumnLayout {
        spacing: 0
        SectionTitle { text: actors.bansTitle }
        EmptyText {
            visible: root.banRows.length === 0
            text: actors.bansEmpty
        }
        LayoutRows {
            id: banList
            model: root.banRows.length
            delegate: AttackerRow {
                required property int index
                readonly property var entry: root.banRows[index]
                width: banList.width
                flagText: entry.flag
                actor: entry.actor
                subtitle: entry.subtitle
                subtitleLines: 2
                trailing: entry.until
                onClicked: actors.openActions(entry.actor, true)
            }
        }
    }

    Loader {
        objectName: "attackersContent"
        anchors.fill: parent
        active: root.ready
        sourceComponent: root.twoColumns ? columns : single
    }
    Component {
        id: single
        Flickable {
            id: flick
            // The control with the keyboard focus is scrolled into view.
            FocusInView { flickable: flick }
            contentWidth: width
            contentHeight: one.implicitHeight + 32
            clip: true
            T.ScrollBar.vertical: ThemedScrollBar {}
            onDragEnded: if (contentY < -64) actors.poll.refresh()
            ColumnLayout {
                id: one
                x: 12
                y: 12
                width: flick.width - 24
                spacing: 8
                ActorsSection { Layout.fillWidth: true }
                Rectangle { Layout.fillWidth: true; height: 1; color: Theme.hairline }
                BansSection { Layout.fillWidth: true }
            }
        }
    }
    Component {
        id: columns
        RowLayout {
            spacing: 0
            Flickable {
                id: left
                // The control with the keyboard focus is scrolled into view.
                FocusInView { flickable: left }
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                contentWidth: width
                contentHeight: leftColumn.implicitHeight + 32
                clip: true
                T.ScrollBar.vertical: ThemedScrollBar {}
                ActorsSection {
                    id: leftColumn
                    x: 4
                    y: 4
                    width: left.width - 20
                }
            }
            Rectangle { Layout.fillHeight: true; width: 1; color: Theme.hairline }
            Flickable {
                id: right
                // The control with the keyboard focus is scrolled into view.
                FocusInView { flickable: right }
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                contentWidth: width
                contentHeight: rightColumn.implicitHeight + 32
                clip: true
                T.ScrollBar.vertical: ThemedScrollBar {}
                BansSection {
                    id: rightColumn
                    x: 16
                    y: 4
                    width: right.width - 24
                }
            }
        }
    }
}
