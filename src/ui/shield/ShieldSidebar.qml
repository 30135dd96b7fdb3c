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
        for (let i = 0; i < sectionList.count; ++i) {
            const entry = sectionList.itemAt(i)
            if (entry && entry.highlighted) {
                entry.forceActiveFocus(Qt.TabFocusReason)
                return
            }
        }
    }

    // On a short window (a 1080p screen at 2x leaves 524 pixels) the sidebar scrolls rather than
    // cut its last controls off, and brings the control that takes the focus into view.
    Flickable {
        id: scroller
        objectName: "sidebarScroll"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + 28
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds

        function reveal(item) {
            if (!item || !scroller.interactive)
                return
            let inside = false
            for (let p = item.parent; p; p = p.parent) {
                if (p === scroller.contentItem) {
                    inside = true
                    break
                }
            }
            if (!inside)
                return
            const top = item.mapToItem(scroller.contentItem, 0, 0).y
            const bottom = top + item.height
            if (top < scroller.contentY)
                scroller.contentY = Math.max(0, top - 14)
            else if (bottom > scroller.contentY + scroller.height)
                scroller.contentY = Math.min(scroller.contentHeight - scroller.height, bottom - scroller.height + 14)
        }

        Connections {
            target: sidebar.Window.window
            function onActiveFocusItemChanged() { scroller.reveal(sidebar.Window.window.activeFocusItem) }
        }

    ColumnLayout {
        id: column
        x: 14
        y: 14
        width: scroller.width - 28
        height: Math.max(implicitHeight, scroller.height - 28)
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
            LayoutRows {
                id: sectionList
                spacing: 6
                model: sidebar.controller.sections
                delegate: NavItem {
                    required property var modelData
                    objectName: "section" + modelData.index
                    width: sectionList.width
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
                // A long name or version wraps in the box rather than being cut.
                TextLabel {
                    objectName: "sidebarLabel"
                    Layout.fillWidth: true
                    text: sidebar.controller.label
                    textFormat: Text.PlainText
                    font: Theme.body(14, Font.DemiBold)
                    color: Theme.ink
                    wrapMode: Text.Wrap
                }
                TextLabel {
                    Layout.fillWidth: true
                    visible: sidebar.controller.overviewLoaded
                    text: sidebar.controller.sinceText
                    textFormat: Text.PlainText
                    font: Theme.code(11)
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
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
}
