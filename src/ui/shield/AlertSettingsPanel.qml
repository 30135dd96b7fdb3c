import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Ostrelin

// The "Alertes" panel: the status card, the five switches, quiet hours, the test alert and
// unpairing, in one column at most 720 wide. The controller decides every text and state.
Item {
    id: root
    property QtObject screen: null

    AlertSettings {
        id: alerts
        screen: root.screen
    }

    // The spinner, or the failure text while the shield does not answer; asked again until it does.
    PanelState {
        anchors.fill: parent
        poll: alerts.poll
    }

    Flickable {
        id: flick
        // The control with the keyboard focus is scrolled into view.
        FocusInView { flickable: flick }
        objectName: "alertsContent"
        visible: alerts.loaded
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 40
        clip: true
        T.ScrollBar.vertical: ThemedScrollBar {}

        ColumnLayout {
            id: column
            x: Math.max(20, (flick.width - width) / 2)
            y: 16
            width: Math.min(720, flick.width - 40)
            spacing: 10

            Card {
                objectName: "statusCard"
                Layout.fillWidth: true
                implicitHeight: statusRow.implicitHeight + 32
                RowLayout {
                    id: statusRow
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 14
                    LineIcon {
                        objectName: "statusBell"
                        name: alerts.statusIcon
                        tint: alerts.statusColor
                        size: 24
                        Layout.alignment: Qt.AlignTop
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 3
                        TextLabel {
                            Layout.fillWidth: true
                            text: alerts.statusTitle
                            textFormat: Text.PlainText
                            font: Theme.body(15.5, Font.DemiBold)
                            color: Theme.ink
                            wrapMode: Text.Wrap
                        }
                        TextLabel {
                            Layout.fillWidth: true
                            text: alerts.statusText
                            textFormat: Text.PlainText
                            font: Theme.body(13.5)
                            color: Theme.secondaryText
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }

            Eyebrow {
                Layout.topMargin: 12
                text: alerts.heading
            }
            Repeater {
                // A fixed count: the rows stay (with the keyboard focus) while their states change.
                model: alerts.switchCount
                delegate: SwitchRow {
                    required property int index
                    objectName: "alertSwitch"
                    readonly property var entry: alerts.switches[index]
                    Layout.fillWidth: true
                    text: entry.title
                    description: entry.explanation
                    checked: entry.checked
                    enabled: !alerts.saving
                    onToggled: alerts.setSwitch(index, checked)
                }
            }
            TextLabel {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                text: alerts.note
                textFormat: Text.PlainText
                font: Theme.body(12.5)
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }

            Rectangle { Layout.fillWidth: true; Layout.topMargin: 6; height: 1; color: Theme.hairline }
            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                RowItem {
                    objectName: "quietRow"
                    Layout.fillWidth: true
                    text: alerts.quietTitle
                    detail: alerts.quietText
                    contentItem: RowLayout {
                        spacing: 14
                        TextLabel {
                            text: "\u263E"
                            textFormat: Text.PlainText
                            font.pixelSize: 20
                            color: Theme.ink
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            TextLabel {
                                Layout.fillWidth: true
                                text: alerts.quietTitle
                                textFormat: Text.PlainText
                                font: Theme.body(15, Font.Medium)
                                color: Theme.ink
                            }
                            TextLabel {
                                Layout.fillWidth: true
                                text: alerts.quietText
                                textFormat: Text.PlainText
                                font: Theme.body(13.5)
                                color: Theme.secondaryText
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                    onClicked: alerts.pickQuiet()
                }
                IconButton {
                    objectName: "clearQuiet"
                    visible: alerts.quietSet
                    glyph: "\u2715"
                    accessibleName: alerts.clearQuietLabel
                    size: 36
                    onClicked: alerts.clearQuiet()
                }
            }

            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.hairline }
            RowItem {
                objectName: "testRow"
                Layout.fillWidth: true
                text: alerts.testTitle
                enabled: alerts.testEnabled
                contentItem: RowLayout {
                    spacing: 14
                    opacity: alerts.testEnabled ? 1 : 0.45
                    TextLabel {
                        text: "\u27A4"
                        textFormat: Text.PlainText
                        font.pixelSize: 18
                        color: Theme.ink
                    }
                    TextLabel {
                        Layout.fillWidth: true
                        text: alerts.testTitle
                        textFormat: Text.PlainText
                        font: Theme.body(15, Font.Medium)
                        color: Theme.ink
                        elide: Text.ElideRight
                    }
                }
                onClicked: alerts.sendTest()
            }
            RowItem {
                objectName: "unpairRow"
                Layout.fillWidth: true
                text: alerts.unpairTitle
                detail: alerts.unpairText
                contentItem: RowLayout {
                    spacing: 14
                    LineIcon {
                        name: "broken-link"
                        tint: Theme.red
                        size: 20
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        TextLabel {
                            Layout.fillWidth: true
                            text: alerts.unpairTitle
                            textFormat: Text.PlainText
                            font: Theme.body(15, Font.Medium)
                            color: Theme.readable(Theme.red)
                        }
                        TextLabel {
                            Layout.fillWidth: true
                            text: alerts.unpairText
                            textFormat: Text.PlainText
                            font: Theme.body(13.5)
                            color: Theme.secondaryText
                            wrapMode: Text.Wrap
                        }
                    }
                }
                onClicked: alerts.unpair()
            }
        }
    }
}
