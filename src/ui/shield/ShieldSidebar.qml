import QtQuick
import QtQuick.Layouts
import Ostrelin

// The wide layout's sidebar: the logo, the sections with their badges, and the shield's status box.
// Up and Down move between the sections and show them at once.
Rectangle {
    id: sidebar
    required property ShieldScreenController controller
    color: Theme.card

    /// Gives the keyboard focus to the section shown (after an arrow or a shortcut moved it).
    function focusCurrent() {
        for (let i = 0; i < sections.count; ++i) {
            const entry = sections.itemAt(i)
            if (entry && entry.highlighted) {
                entry.forceActiveFocus(Qt.TabFocusReason)
                return
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 14
        spacing: 6

        Logo {
            size: 18
            Layout.leftMargin: 8
            Layout.topMargin: 6
        }
        TextLabel {
            Layout.topMargin: 22
            Layout.bottomMargin: 4
            Layout.leftMargin: 8
            Layout.fillWidth: true
            text: sidebar.controller.navigationText
            textFormat: Text.PlainText
            font: Theme.label(10.5)
            color: Theme.secondaryText
            elide: Text.ElideRight
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            Accessible.role: Accessible.List
            Accessible.name: sidebar.controller.navigationText
        Repeater {
            id: sections
            model: sidebar.controller.sections
            delegate: NavItem {
                required property var modelData
                objectName: "section" + modelData.index
                Layout.fillWidth: true
                text: modelData.label
                iconName: modelData.icon
                badge: modelData.badge
                badgeTint: modelData.badgeRed ? Theme.red : Theme.secondaryText
                highlighted: modelData.index === sidebar.controller.shownSection
                onClicked: sidebar.controller.selectSide(modelData.index)
                Keys.onUpPressed: { sidebar.controller.step(-1); sidebar.focusCurrent() }
                Keys.onDownPressed: { sidebar.controller.step(1); sidebar.focusCurrent() }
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

                ModePill {
                    visible: sidebar.controller.overviewLoaded
                    text: sidebar.controller.modeText
                    filled: sidebar.controller.modeFilled
                }
                ShieldStatus {
                    Layout.fillWidth: true
                    controller: sidebar.controller
                }
                TextLabel {
                    Layout.fillWidth: true
                    text: sidebar.controller.label
                    textFormat: Text.PlainText
                    font: Theme.body(14, Font.DemiBold)
                    color: Theme.ink
                    elide: Text.ElideRight
                }
                TextLabel {
                    Layout.fillWidth: true
                    visible: sidebar.controller.overviewLoaded
                    text: sidebar.controller.sinceText
                    textFormat: Text.PlainText
                    font: Theme.code(11)
                    color: Theme.secondaryText
                    elide: Text.ElideRight
                }
                PillButton {
                    objectName: "backToShields"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    implicitHeight: 40
                    kind: "outlined"
                    iconName: "back"
                    font: Theme.body(13.5, Font.DemiBold)
                    text: sidebar.controller.backText
                    onClicked: sidebar.controller.close()
                }
            }
        }
    }
}
