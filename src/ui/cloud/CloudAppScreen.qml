import QtQuick
import QtQuick.Layouts
import Ostrelin

// The page of one Skerra app: quota, health, the last 30 days, protection and set-up, mode,
// alerts, the scan, then the CI and brand sections. Everything it shows comes from its controller.
FocusScope {
    id: screen
    required property CloudAppScreenController controller
    readonly property string title: controller.title
    readonly property var texts: controller.texts
    readonly property var health: controller.health
    readonly property bool wide: width >= 600
    readonly property real margin: wide ? 24 : 16
    readonly property real contentWidth: Math.min(width - 2 * margin, 1100)
    readonly property bool loaded: controller.loaded
    readonly property bool activity: controller.activityLoaded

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

    Flickable {
        id: flick
        // The control with the keyboard focus is scrolled into view.
        FocusInView { flickable: flick }
        objectName: "appPage"
        anchors.fill: parent
        contentWidth: width
        contentHeight: page.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        ThemedScrollBar.vertical: ThemedScrollBar {}
        onDragEnded: if (contentY < -80 && screen.controller) screen.controller.refresh()

        ColumnLayout {
            id: page
            x: (flick.width - screen.contentWidth) / 2
            y: 8
            width: screen.contentWidth
            spacing: 12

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

            ColumnLayout {
                Layout.fillWidth: true
                visible: screen.loaded
                spacing: 12

                Badge2 {
                    text: screen.controller.verdict
                    tint: screen.controller.verdictColor
                }
                Rectangle {
                    Layout.fillWidth: true
                    visible: screen.controller.quotaNotice.length > 0
                    implicitHeight: quotaText.implicitHeight + 28
                    radius: Theme.cardRadius
                    color: Theme.faded(screen.controller.quotaNoticeColor, 0.12)
                    TextLabel {
                        id: quotaText
                        x: 16
                        y: 14
                        width: parent.width - 32
                        text: screen.controller.quotaNotice
                        textFormat: Text.PlainText
                        font: Theme.body(15, 600)
                        color: Theme.readable(screen.controller.quotaNoticeColor)
                        wrapMode: Text.Wrap
                    }
                }

                GridLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    columns: screen.wide && (screen.health.sentence !== undefined) ? 2 : 1
                    columnSpacing: 16
                    rowSpacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        spacing: 10
                        Eyebrow { text: screen.texts.month ?? "" }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 10
                            Repeater {
                                model: screen.controller.month.length
                                delegate: Stat {
                                    required property int index
                                    readonly property var modelData: screen.controller.month[index]
                                    Layout.fillWidth: true
                                    Layout.preferredWidth: 1
                                    label: modelData.label
                                    value: modelData.value
                                    valueColor: modelData.hasColor ? modelData.color : Theme.ink
                                    valueSize: 24
                                }
                            }
                        }
                        TextLabel {
                            Layout.fillWidth: true
                            visible: text.length > 0
                            text: screen.controller.forecast
                            textFormat: Text.PlainText
                            font: Theme.body(14.5, 600)
                            color: screen.controller.forecastAmber ? Theme.amber : Theme.ink
                            wrapMode: Text.Wrap
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        visible: screen.health.sentence !== undefined
                        spacing: 10
                        Eyebrow { text: screen.texts.health ?? "" }
                        Card {
                            id: healthCard
                            Layout.fillWidth: true
                            readonly property var health: screen.controller.health
                            implicitHeight: healthColumn.implicitHeight + 2 * padding
                            ColumnLayout {
                                id: healthColumn
                                x: healthCard.padding
                                y: healthCard.padding
                                width: healthCard.width - 2 * healthCard.padding
                                spacing: 10
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 10
                                    Rectangle {
                                        Layout.alignment: Qt.AlignTop
                                        Layout.topMargin: 7
                                        width: 10
                                        height: 10
                                        radius: 5
                                        color: healthCard.health.color ?? Theme.grey
                                    }
                                    TextLabel {
                                        Layout.fillWidth: true
                                        text: healthCard.health.sentence ?? ""
                                        textFormat: Text.PlainText
                                        font: Theme.body(17, 600)
                                        color: healthCard.health.sentenceColored ? healthCard.health.color : Theme.ink
                                        wrapMode: Text.Wrap
                                    }
                                }
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 12
                                    Repeater {
                                        model: (healthCard.health.figures ?? []).length
                                        delegate: Column {
                                            id: figure
                                            required property int index
                                            readonly property var modelData: (healthCard.health.figures ?? [])[index]
                                            Layout.fillWidth: true
                                            Layout.preferredWidth: 1
                                            spacing: 4
                                            TextLabel {
                                                width: parent.width
                                                text: Theme.upper(figure.modelData.label)
                                                textFormat: Text.PlainText
                                                font: Theme.label(10)
                                                color: Theme.secondaryText
                                                elide: Text.ElideRight
                                            }
                                            TextLabel {
                                                text: figure.modelData.value
                                                textFormat: Text.PlainText
                                                font: Theme.figure(20)
                                                color: figure.modelData.amber ? Theme.amber : Theme.ink
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                Eyebrow {
                    Layout.topMargin: 8
                    text: screen.texts.happened ?? ""
                }
                GridLayout {
                    Layout.fillWidth: true
                    visible: screen.activity
                    columns: screen.wide ? 2 : 1
                    columnSpacing: 16
                    rowSpacing: 10
                    CloudPanel {
                        id: chart
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        readonly property var data: screen.controller.chart
                        title: data.label ?? ""
                        TextLabel {
                            Layout.fillWidth: true
                            visible: text.length > 0
                            text: chart.data.compare ?? ""
                            textFormat: Text.PlainText
                            font: Theme.body(14, 600)
                            color: Theme.readable(chart.data.compareColor ?? Theme.grey)
                            wrapMode: Text.Wrap
                        }
                        Bars {
                            Layout.fillWidth: true
                            Layout.preferredHeight: 70
                            values: chart.data.bars ?? []
                            color: Theme.orange
                            emptyColor: Theme.faded(Theme.grey, 0.3)
                            Accessible.role: Accessible.Chart
                            Accessible.name: chart.data.accessible ?? ""
                        }
                    }
                    CloudPanel {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        visible: screen.controller.traffic.length > 0
                        title: screen.texts.traffic ?? ""
                        Repeater {
                            model: screen.controller.traffic
                            delegate: ColumnLayout {
                                id: traffic
                                required property var modelData
                                Layout.fillWidth: true
                                spacing: 4
                                RowLayout {
                                    Layout.fillWidth: true
                                    TextLabel {
                                        Layout.fillWidth: true
                                        text: traffic.modelData.label
                                        textFormat: Text.PlainText
                                        font: Theme.body(13.5)
                                        color: Theme.secondaryText
                                    }
                                    TextLabel {
                                        text: traffic.modelData.total
                                        textFormat: Text.PlainText
                                        font: Theme.body(14, 600)
                                        color: Theme.ink
                                    }
                                }
                                Bars {
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: 36
                                    values: traffic.modelData.bars
                                    color: traffic.modelData.kind === "blocked" ? Theme.orange
                                         : traffic.modelData.kind === "errors" ? Theme.red
                                         : Theme.faded(Theme.secondaryText, 0.6)
                                    emptyColor: Theme.faded(Theme.grey, 0.3)
                                    Accessible.role: Accessible.Chart
                                    Accessible.name: traffic.modelData.label
                                }
                            }
                        }
                    }
                    CloudRank {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        visible: entries.length > 0
                        title: screen.texts.families ?? ""
                        entries: screen.controller.families
                        tint: Theme.orange
                    }
                    CloudPanel {
                        id: hoursPanel
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        readonly property var data: screen.controller.hours
                        visible: data.bars !== undefined
                        title: screen.texts.hours ?? ""
                        CloudSmallText { text: screen.texts.hoursZone ?? "" }
                        Bars {
                            Layout.fillWidth: true
                            Layout.preferredHeight: 60
                            values: hoursPanel.data.bars ?? []
                            color: Theme.orange
                            emptyColor: Theme.faded(Theme.grey, 0.3)
                            Accessible.role: Accessible.Chart
                            Accessible.name: screen.texts.hoursAccessible ?? ""
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Repeater {
                                model: ["0 h", "6 h", "12 h", "18 h", "23 h"]
                                delegate: TextLabel {
                                    required property string modelData
                                    required property int index
                                    Layout.fillWidth: true
                                    horizontalAlignment: index === 0 ? Text.AlignLeft : index === 4 ? Text.AlignRight : Text.AlignHCenter
                                    text: modelData
                                    textFormat: Text.PlainText
                                    font: Theme.code(10)
                                    color: Theme.secondaryText
                                }
                            }
                        }
                        CloudSmallText { text: hoursPanel.data.peak ?? "" }
                    }
                    CloudRank {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        visible: entries.length > 0
                        title: screen.texts.paths ?? ""
                        entries: screen.controller.paths
                        mono: true
                        tint: Theme.amber
                    }
                    CloudPanel {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        visible: screen.controller.attackers.length > 0
                        title: screen.texts.attackers ?? ""
                        Repeater {
                            model: screen.controller.attackers
                            delegate: RowLayout {
                                id: attacker
                                required property var modelData
                                Layout.fillWidth: true
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    TextLabel {
                                        Layout.fillWidth: true
                                        text: attacker.modelData.title
                                        textFormat: Text.PlainText
                                        font: Theme.body(14, 600)
                                        color: Theme.ink
                                        elide: Text.ElideRight
                                    }
                                    TextLabel {
                                        Layout.fillWidth: true
                                        text: attacker.modelData.subtitle
                                        textFormat: Text.PlainText
                                        font: Theme.body(12.5)
                                        color: Theme.secondaryText
                                        elide: Text.ElideRight
                                    }
                                }
                                Badge2 {
                                    visible: text.length > 0
                                    text: attacker.modelData.badge
                                    tint: attacker.modelData.badgeColor
                                }
                            }
                        }
                    }
                }

                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: screen.controller.countries
                        delegate: Rectangle {
                            id: tag
                            required property string modelData
                            implicitWidth: chip.implicitWidth + 20
                            implicitHeight: 30
                            radius: 15
                            color: "transparent"
                            border.width: 1
                            border.color: Theme.hairline
                            TextLabel {
                                id: chip
                                anchors.centerIn: parent
                                text: tag.modelData
                                textFormat: Text.PlainText
                                font: Theme.body(13.5)
                                color: Theme.ink
                            }
                        }
                    }
                }
                CloudSmallText {
                    text: screen.controller.showNoIncidents ? (screen.texts.noIncidents ?? "") : ""
                }
                LayoutRows {
                    id: incidentList
                    spacing: 12
                    model: screen.controller.incidents
                    delegate: Card {
                        id: incidentCard
                        required property var modelData
                        width: incidentList.width
                        implicitHeight: incidentRow.implicitHeight + 2 * padding
                        RowLayout {
                            id: incidentRow
                            x: incidentCard.padding
                            y: incidentCard.padding
                            width: incidentCard.width - 2 * incidentCard.padding
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 4
                                TextLabel {
                                    Layout.fillWidth: true
                                    text: incidentCard.modelData.text
                                    textFormat: Text.PlainText
                                    font: Theme.body(16, 600)
                                    color: Theme.ink
                                    wrapMode: Text.Wrap
                                }
                                CloudSmallText { text: incidentCard.modelData.line }
                            }
                            Badge2 {
                                text: incidentCard.modelData.badge
                                tint: incidentCard.modelData.badgeColor
                            }
                        }
                    }
                }
                IncidentsCardView {
                    objectName: "incidentsCard"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    visible: card !== null
                    card: screen.controller.incidentsCard
                }

                Eyebrow {
                    Layout.topMargin: 8
                    text: screen.texts.protection ?? ""
                }
                Card {
                    Layout.fillWidth: true
                    implicitHeight: protection.implicitHeight + 2 * padding
                    TextLabel {
                        id: protection
                        x: 16
                        y: 16
                        width: parent.width - 32
                        text: screen.controller.protectionText
                        textFormat: Text.PlainText
                        font: Theme.body(15, 600)
                        color: screen.controller.protectionGreen ? Theme.green : Theme.ink
                        wrapMode: Text.Wrap
                    }
                }
                CloudOriginCard {
                    objectName: "originCard"
                    Layout.fillWidth: true
                    card: screen.controller.origin
                }

                Heading {
                    Layout.topMargin: 8
                    text: screen.texts.mode ?? ""
                    textFormat: Text.PlainText
                    font: Theme.heading(18)
                    color: Theme.ink
                }
                Segmented {
                    id: modeSelector
                    objectName: "modeSelector"
                    options: screen.controller.modeOptions
                    currentIndex: screen.controller.modeIndex
                    accessibleName: screen.texts.mode ?? ""
                    onActivated: index => screen.controller.setMode(index)
                }
                CloudSmallText { text: screen.controller.modeText }
                SwitchRow {
                    id: alertsSwitch
                    objectName: "alertsSwitch"
                    Layout.fillWidth: true
                    text: screen.texts.alerts ?? ""
                    description: screen.texts.alertsSubtitle ?? ""
                    checked: screen.controller.alertsOn
                    onToggled: screen.controller.setAlerts(checked)
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    Eyebrow {
                        Layout.fillWidth: true
                        text: screen.texts.scan ?? ""
                    }
                    PillButton {
                        objectName: "rescan"
                        kind: "outlined"
                        enabled: !screen.controller.scanRunning
                        text: screen.texts.rescan ?? ""
                        onClicked: screen.controller.rescan()
                    }
                }
                ProgressLine {
                    Layout.fillWidth: true
                    visible: screen.controller.scanRunning
                    indeterminate: true
                    accessibleName: screen.texts.scan ?? ""
                }
                CloudSmallText {
                    text: screen.controller.scanError
                    color: Theme.amber
                }
                LayoutRows {
                    id: findingList
                    spacing: 12
                    model: screen.controller.findings
                    delegate: Card {
                        id: findingTile
                        required property var modelData
                        width: findingList.width
                        implicitHeight: findingColumn.implicitHeight + 2 * padding
                        ColumnLayout {
                            id: findingColumn
                            x: findingTile.padding
                            y: findingTile.padding
                            width: findingTile.width - 2 * findingTile.padding
                            spacing: 6
                            Badge2 {
                                text: findingTile.modelData.severity
                                tint: findingTile.modelData.color
                            }
                            TextLabel {
                                Layout.fillWidth: true
                                text: findingTile.modelData.title
                                textFormat: Text.PlainText
                                font: Theme.body(16, 600)
                                color: Theme.ink
                                wrapMode: Text.Wrap
                            }
                            TextLabel {
                                Layout.fillWidth: true
                                text: findingTile.modelData.detail
                                textFormat: Text.PlainText
                                font: Theme.body(14)
                                color: Theme.ink
                                wrapMode: Text.Wrap
                            }
                            CloudSmallText { text: findingTile.modelData.fix }
                        }
                    }
                }

                CloudCodeSection {
                    objectName: "codeSection"
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    section: screen.controller.code
                }
                CloudBrandSection {
                    objectName: "brandSection"
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    section: screen.controller.brand
                }
            }
        }
    }
}
