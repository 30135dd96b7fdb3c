import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrelin

// The narrow layout's navigation among the five tabs: a bottom bar, or a rail on the left when
// `vertical`. Labels are always shown; the selected entry sits on an ink pill with its icon in orange.
// The arrows along the bar move between the tabs and show them at once.
Rectangle {
    id: navigation
    required property ShieldScreenController controller
    property bool vertical: false
    color: Theme.background

    /// Gives the keyboard focus to the tab shown (after an arrow or a shortcut moved it).
    function focusCurrent() {
        const entry = entries.itemAt(navigation.controller.tab)
        if (entry)
            entry.forceActiveFocus(Qt.TabFocusReason)
    }
    function step(delta) {
        navigation.controller.step(delta)
        focusCurrent()
    }

    GridLayout {
        anchors.fill: parent
        Accessible.role: Accessible.PageTabList
        Accessible.name: navigation.controller.navigationText
        anchors.topMargin: navigation.vertical ? 16 : 6
        anchors.bottomMargin: 6
        flow: navigation.vertical ? GridLayout.TopToBottom : GridLayout.LeftToRight
        rows: navigation.vertical ? -1 : 1
        columns: navigation.vertical ? 1 : -1
        rowSpacing: 10
        columnSpacing: 0

        Repeater {
            id: entries
            model: navigation.controller.tabs.length
            delegate: TabItem {
                id: entry
                required property int index
                readonly property var modelData: navigation.controller.tabs[index]
                objectName: "tab" + modelData.index
                Layout.fillWidth: true
                Layout.fillHeight: !navigation.vertical
                Layout.preferredHeight: navigation.vertical ? 64 : -1
                Layout.alignment: Qt.AlignTop
                text: modelData.label
                checked: modelData.index === navigation.controller.tab
                font: Theme.body(12, checked ? Font.DemiBold : Font.Normal)
                onClicked: navigation.controller.select(modelData.index)
                Keys.onLeftPressed: if (!navigation.vertical) navigation.step(-1)
                Keys.onRightPressed: if (!navigation.vertical) navigation.step(1)
                Keys.onUpPressed: if (navigation.vertical) navigation.step(-1)
                Keys.onDownPressed: if (navigation.vertical) navigation.step(1)

                background: Rectangle {
                    radius: 14
                    color: entry.down ? Theme.faded(Theme.ink, 0.10) : entry.hovered ? Theme.faded(Theme.raised, 0.8) : "transparent"
                    FocusRing { target: entry; gap: -2 }
                }
                contentItem: Item {
                    implicitWidth: children[0].implicitWidth
                    implicitHeight: children[0].implicitHeight
                    Column {
                        anchors.centerIn: parent
                        spacing: 4
                        Rectangle {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 56
                            height: 30
                            radius: 15
                            color: entry.checked ? Theme.ink : "transparent"
                            LineIcon {
                                anchors.centerIn: parent
                                name: entry.modelData.icon
                                size: 20
                                tint: entry.checked ? Theme.orange : Theme.secondaryText
                            }
                        }
                        TextLabel {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: entry.text
                            textFormat: Text.PlainText
                            font: entry.font
                            color: entry.checked ? Theme.ink : Theme.secondaryText
                        }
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
