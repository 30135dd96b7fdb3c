import QtQuick
import QtQuick.Layouts
import Ostrelin

// The page of one paired shield: a narrow layout with five tabs under a title bar, or from 840
// wide a sidebar of six sections; the revoked panel replaces both once the shield removed this device.
// The controller decides everything; this file only lays it out.
Item {
    id: page
    required property ShieldScreenController controller
    readonly property bool wide: controller.wide
    readonly property bool revoked: controller.revoked
    /// The page has its own way back (the title bar's arrow, the sidebar's "Mes boucliers").
    readonly property bool ownsHeader: true

    function build() {
        if (controller)
            controller.setWidth(width)
    }
    onWidthChanged: build()
    onControllerChanged: build()
    Component.onCompleted: build()

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    // Ctrl+1…6 show the tabs or the sections shown, in their order.
    Repeater {
        model: 6
        delegate: Item {
            id: slot
            required property int index
            Shortcut {
                sequence: "Ctrl+" + (slot.index + 1)
                enabled: !page.revoked && page.visible
                onActivated: page.controller.pick(slot.index + 1)
            }
        }
    }

    Loader {
        id: narrow
        objectName: "narrowLayout"
        anchors.fill: parent
        active: !page.wide
        sourceComponent: narrowLayout
    }
    Loader {
        id: wideLoader
        objectName: "wideLayout"
        anchors.fill: parent
        active: page.wide
        sourceComponent: wideLayout
    }

    Component {
        id: narrowLayout
        Item {
            RowLayout {
                id: titleBar
                objectName: "titleBar"
                x: 8
                width: parent.width - 28
                spacing: 6

                IconButton {
                    objectName: "backButton"
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 2
                    iconName: "back"
                    glyphSize: 20
                    accessibleName: page.controller.backText
                    onClicked: page.controller.close()
                }
                Column {
                    Layout.fillWidth: true
                    topPadding: 4
                    bottomPadding: 10
                    spacing: 2
                    // A long name takes a second line before it is cut.
                    TextLabel {
                        objectName: "titleLabel"
                        width: parent.width
                        text: page.controller.label
                        textFormat: Text.PlainText
                        font: Theme.body(18, Font.DemiBold)
                        color: Theme.ink
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        Accessible.name: page.controller.label
                    }
                    ShieldStatus {
                        x: -3.5
                        width: parent.width + 3.5
                        controller: page.controller
                    }
                }
            }

            Item {
                id: body
                anchors.top: titleBar.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom

                Revoked {
                    anchors.fill: parent
                    visible: page.revoked
                    controller: page.controller
                }

                Loader {
                    anchors.fill: parent
                    active: !page.revoked
                    sourceComponent: tabs
                }
            }
        }
    }

    Component {
        id: tabs
        Item {
            id: tabsArea
            readonly property bool rail: page.controller.rail
            readonly property real railWidth: 88

            ShieldNavigation {
                id: navigation
                controller: page.controller
                vertical: tabsArea.rail
                x: 0
                y: tabsArea.rail ? 0 : tabsArea.height - height
                width: tabsArea.rail ? tabsArea.railWidth : tabsArea.width
                height: tabsArea.rail ? tabsArea.height : Theme.navigationBarHeight
            }
            Rectangle {
                x: tabsArea.rail ? tabsArea.railWidth : 0
                y: tabsArea.rail ? 0 : navigation.y - 1
                width: tabsArea.rail ? 1 : tabsArea.width
                height: tabsArea.rail ? tabsArea.height : 1
                color: Theme.hairline
            }

            StackLayout {
                id: tabPanels
                objectName: "tabPanels"
                x: tabsArea.rail ? tabsArea.railWidth + 1 : 0
                width: tabsArea.width - x
                height: tabsArea.rail ? tabsArea.height : navigation.y - 1
                currentIndex: page.controller.tab
                property bool started: false

                ShieldSection {
                    shown: tabPanels.currentIndex === 0
                    started: tabPanels.started
                    onLoaded: tabPanels.started = true
                    sourceComponent: SummaryPanelView { objectName: "summaryPanel"; shieldScreen: page.controller }
                }
                ShieldSection {
                    shown: tabPanels.currentIndex === 1
                    started: tabPanels.started
                    onLoaded: tabPanels.started = true
                    sourceComponent: ShieldMapTab { objectName: "mapPanel"; screen: page.controller }
                }
                ShieldSection {
                    shown: tabPanels.currentIndex === 2
                    started: tabPanels.started
                    onLoaded: tabPanels.started = true
                    sourceComponent: AttackersPanel { objectName: "attackersPanel"; screen: page.controller }
                }
                ShieldSection {
                    shown: tabPanels.currentIndex === 3
                    started: tabPanels.started
                    onLoaded: tabPanels.started = true
                    sourceComponent: ShieldLiveList {
                        objectName: "livePanel"
                        filter: page.controller.liveFilter
                        emptyText: page.controller.emptyText
                    }
                }
                ShieldSection {
                    shown: tabPanels.currentIndex === 4
                    started: tabPanels.started
                    onLoaded: tabPanels.started = true
                    sourceComponent: AlertSettingsPanel { objectName: "alertSettingsPanel"; screen: page.controller }
                }
            }
        }
    }

    Component {
        id: wideLayout
        Item {
            ShieldSidebar {
                id: sidebar
                objectName: "sidebar"
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: 232
                controller: page.controller
            }
            Rectangle {
                id: sideDivider
                anchors.left: sidebar.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: 1
                color: Theme.hairline
            }
            ColumnLayout {
                anchors.left: sideDivider.right
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.leftMargin: 32
                anchors.rightMargin: 32
                anchors.topMargin: 20
                spacing: 16

                TextLabel {
                    objectName: "sectionTitle"
                    Layout.fillWidth: true
                    text: page.controller.sectionTitle
                    textFormat: Text.PlainText
                    font: Theme.figure(26)
                    color: Theme.ink
                    elide: Text.ElideRight
                }
                StackLayout {
                    id: sectionPanels
                    objectName: "sectionPanels"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    currentIndex: page.controller.shownSection
                    property bool started: false

                    ShieldSection {
                        shown: sectionPanels.currentIndex === 0
                        started: sectionPanels.started
                        onLoaded: sectionPanels.started = true
                        sourceComponent: SideOverviewPanel { objectName: "sideOverviewPanel"; screen: page.controller }
                    }
                    ShieldSection {
                        shown: sectionPanels.currentIndex === 1
                        started: sectionPanels.started
                        onLoaded: sectionPanels.started = true
                        sourceComponent: ShieldLiveList {
                            objectName: "livePanel"
                            filter: page.controller.liveFilter
                            emptyText: page.controller.emptyText
                        }
                    }
                    ShieldSection {
                        shown: sectionPanels.currentIndex === 2
                        started: sectionPanels.started
                        onLoaded: sectionPanels.started = true
                        sourceComponent: AttackersPanel { objectName: "attackersPanel"; screen: page.controller }
                    }
                    Loader {
                        objectName: "incidentsPanel"
                        active: page.controller.shownSection === 3
                        sourceComponent: IncidentsPanelView { shieldScreen: page.controller }
                    }
                    Loader {
                        objectName: "adminMoneyPanel"
                        active: page.controller.shownSection === 4
                        sourceComponent: AdminMoneyPanelView { shieldScreen: page.controller }
                    }
                    ShieldSection {
                        shown: sectionPanels.currentIndex === 5
                        started: sectionPanels.started
                        onLoaded: sectionPanels.started = true
                        sourceComponent: AlertSettingsPanel { objectName: "alertSettingsPanel"; screen: page.controller }
                    }
                }
            }
        }
    }
}
