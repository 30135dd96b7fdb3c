import QtQuick
import QtQuick.Layouts
import Ostrelin

// The wide layout's sidebar: the logo, the sections with their badges, and the shield's status box.
Rectangle {
    id: sidebar
    property QtObject controller: null
    color: Theme.card

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 14
        spacing: 6

        Logo {
            size: 18
            Layout.leftMargin: 8
            Layout.topMargin: 6
        }
        Text {
            Layout.topMargin: 22
            Layout.bottomMargin: 4
            Layout.leftMargin: 8
            text: sidebar.controller?.navigationText ?? ""
            textFormat: Text.PlainText
            font: Theme.label(10.5)
            color: Theme.secondaryText
        }

        Repeater {
            model: sidebar.controller?.sections ?? []
            delegate: Rectangle {
                id: entry
                required property var modelData
                readonly property bool selected: modelData.index === (sidebar.controller?.shownSection ?? 0)
                objectName: "section" + modelData.index
                Layout.fillWidth: true
                implicitHeight: Math.max(42, entryRow.implicitHeight + 16)
                radius: 12
                color: selected ? Theme.raised : (hover.hovered ? Theme.faded(Theme.raised, 0.5) : "transparent")
                border.width: selected ? 1 : 0
                border.color: Theme.hairline

                HoverHandler { id: hover }
                TapHandler { onTapped: sidebar.controller?.selectSide(entry.modelData.index) }

                RowLayout {
                    id: entryRow
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    spacing: 8
                    ShieldScreenIcon {
                        name: entry.modelData.icon
                        size: 18
                        tint: entry.selected ? Theme.orange : Theme.secondaryText
                    }
                    Text {
                        Layout.fillWidth: true
                        text: entry.modelData.label
                        textFormat: Text.PlainText
                        font: Theme.body(14, entry.selected ? Font.DemiBold : Font.Normal)
                        color: Theme.ink
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "badge"
                        visible: text.length > 0
                        text: entry.modelData.badge
                        textFormat: Text.PlainText
                        font: Theme.code(11)
                        color: entry.modelData.badgeRed ? Theme.red : Theme.secondaryText
                    }
                }
            }
        }

        Item { Layout.fillHeight: true }

        Rectangle {
            objectName: "statusBox"
            Layout.fillWidth: true
            implicitHeight: box.implicitHeight + 28
            radius: 16
            color: Theme.background
            border.width: 1
            border.color: Theme.hairline

            ColumnLayout {
                id: box
                x: 14
                y: 14
                width: parent.width - 28
                spacing: 8

                Rectangle {
                    readonly property bool filled: sidebar.controller?.modeFilled ?? false
                    visible: sidebar.controller?.overviewLoaded ?? false
                    implicitWidth: mode.implicitWidth + 16
                    implicitHeight: mode.implicitHeight + 6
                    radius: height / 2
                    color: filled ? Theme.ink : "transparent"
                    border.width: filled ? 0 : 1
                    border.color: Theme.outline
                    Text {
                        id: mode
                        anchors.centerIn: parent
                        text: sidebar.controller?.modeText ?? ""
                        textFormat: Text.PlainText
                        font: Theme.code(10.5, Font.DemiBold, 0.8)
                        color: parent.filled ? Theme.background : Theme.ink
                    }
                }
                ShieldStatus { controller: sidebar.controller }
                Text {
                    Layout.fillWidth: true
                    text: sidebar.controller?.label ?? ""
                    textFormat: Text.PlainText
                    font: Theme.body(14, Font.DemiBold)
                    color: Theme.ink
                    elide: Text.ElideRight
                }
                Text {
                    Layout.fillWidth: true
                    visible: sidebar.controller?.overviewLoaded ?? false
                    text: sidebar.controller?.sinceText ?? ""
                    textFormat: Text.PlainText
                    font: Theme.code(11)
                    color: Theme.secondaryText
                    elide: Text.ElideRight
                }
                Rectangle {
                    objectName: "backToShields"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    implicitHeight: 40
                    radius: height / 2
                    color: back.pressed ? Theme.raised : "transparent"
                    border.width: 1
                    border.color: Theme.hairline
                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        ShieldScreenIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "back"
                            size: 16
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: sidebar.controller?.backText ?? ""
                            textFormat: Text.PlainText
                            font: Theme.body(13.5, Font.DemiBold)
                            color: Theme.ink
                        }
                    }
                    TapHandler {
                        id: back
                        onTapped: sidebar.controller?.close()
                    }
                }
            }
        }
    }
}
