import QtQuick
import QtQuick.Layouts
import Ostrelin

// The window's banner area. A new banner replaces the shown one at once; a closing one fades out
// with the content it had.
Item {
    id: area
    property var shown: ({})
    readonly property var banner: Host.banner
    readonly property bool showing: banner.visible === true

    implicitHeight: card.implicitHeight
    visible: card.opacity > 0

    function sync() {
        if (area.banner.visible === true) {
            fade.stop()
            shown = Host.banner
            card.opacity = 1
        } else if (card.opacity > 0) {
            fade.restart()
        }
    }
    Component.onCompleted: sync()
    Connections {
        target: Host
        function onBannerChanged() { area.sync() }
    }

    NumberAnimation {
        id: fade
        target: card
        property: "opacity"
        to: 0
        duration: Theme.animationMs
    }

    Rectangle {
        id: card
        objectName: "in-app-banner"
        width: parent.width
        implicitHeight: layout.implicitHeight + 12 + 4
        opacity: 0
        color: Theme.card
        radius: Theme.cardRadius
        border.width: 1
        border.color: Theme.hairline

        // A screen reader speaks each new banner as it comes.
        Announcement {
            objectName: "bannerAnnouncement"
            active: area.showing
            text: area.shown.hasBody === true ? (area.shown.title || "") + ". " + (area.shown.body || "")
                                              : area.shown.title || ""
        }
        ColumnLayout {
            id: layout
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.topMargin: 12
            anchors.rightMargin: 8
            anchors.bottomMargin: 4
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.rightMargin: 8
                spacing: 14

                Rectangle {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 6
                    width: 10
                    height: 10
                    radius: 5
                    color: area.shown.levelColor || Theme.grey
                }
                Item {
                    id: content
                    Layout.fillWidth: true
                    implicitHeight: contentColumn.implicitHeight

                    ColumnLayout {
                        id: contentColumn
                        anchors.left: parent.left
                        anchors.right: parent.right
                        spacing: 2

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 7
                            Rectangle {
                                objectName: "banner-source"
                                Layout.alignment: Qt.AlignTop
                                Layout.topMargin: 7
                                width: 7
                                height: 7
                                radius: 3.5
                                color: area.shown.sourceColor || Theme.grey
                            }
                            TextLabel {
                                objectName: "bannerTitle"
                                Layout.fillWidth: true
                                text: area.shown.title || ""
                                textFormat: Text.PlainText
                                font: Theme.body(16, Font.DemiBold)
                                color: Theme.ink
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                            }
                        }
                        TextLabel {
                            objectName: "bannerBody"
                            Layout.fillWidth: true
                            visible: area.shown.hasBody === true
                            text: area.shown.body || ""
                            textFormat: Text.PlainText
                            font: Theme.body(13.5)
                            lineHeight: Theme.smallLineHeight
                            color: Theme.secondaryText
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: area.shown.canOpen === true && area.showing
                        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onClicked: Host.bannerOpened()
                    }
                }
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 0
                PillButton {
                    objectName: "bannerOpen"
                    kind: "text"
                    visible: area.shown.canOpen === true
                    enabled: area.showing
                    text: area.shown.openLabel || ""
                    onClicked: Host.bannerOpened()
                }
                PillButton {
                    objectName: "bannerClose"
                    kind: "text"
                    enabled: area.showing
                    text: area.shown.closeLabel || ""
                    onClicked: Host.bannerClosed()
                }
            }
        }
    }
}
