import QtQuick
import QtQuick.Layouts
import Ostrelin

// The narrow layout's navigation among the five tabs: a bottom bar, or a rail on the left when
// `vertical`. Labels are always shown; the selected entry sits on an ink pill with its icon in orange.
Rectangle {
    id: navigation
    property QtObject controller: null
    property bool vertical: false
    color: Theme.background

    GridLayout {
        anchors.fill: parent
        anchors.topMargin: navigation.vertical ? 16 : 6
        anchors.bottomMargin: 6
        flow: navigation.vertical ? GridLayout.TopToBottom : GridLayout.LeftToRight
        rows: navigation.vertical ? -1 : 1
        columns: navigation.vertical ? 1 : -1
        rowSpacing: 10
        columnSpacing: 0

        Repeater {
            model: navigation.controller?.tabs ?? []
            delegate: Item {
                id: entry
                required property var modelData
                readonly property bool selected: modelData.index === (navigation.controller?.tab ?? 0)
                objectName: "tab" + modelData.index
                Layout.fillWidth: true
                Layout.fillHeight: !navigation.vertical
                Layout.preferredHeight: navigation.vertical ? 60 : -1
                Layout.alignment: Qt.AlignTop

                TapHandler { onTapped: navigation.controller?.select(entry.modelData.index) }

                Column {
                    anchors.centerIn: parent
                    spacing: 4
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 56
                        height: 30
                        radius: 15
                        color: entry.selected ? Theme.ink : "transparent"
                        ShieldScreenIcon {
                            anchors.centerIn: parent
                            name: entry.modelData.icon
                            size: 20
                            tint: entry.selected ? Theme.orange : Theme.secondaryText
                        }
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: entry.modelData.label
                        textFormat: Text.PlainText
                        font: Theme.body(12, entry.selected ? Font.DemiBold : Font.Normal)
                        color: entry.selected ? Theme.ink : Theme.secondaryText
                    }
                }
            }
        }
        // Keeps the rail's entries together at its top.
        Item {
            visible: navigation.vertical
            Layout.fillHeight: true
        }
    }
}
