import QtQuick
import QtQuick.Layouts
import Ostrelin

// The CI code scan of the app: the key, the report shown and the earlier ones; `section` is its
// controller.
ColumnLayout {
    id: code
    required property CodeSection section
    readonly property var report: section?.report ?? ({})
    readonly property bool hasReport: report.verdict !== undefined
    spacing: 10

    Eyebrow { text: code.section?.eyebrow ?? "" }
    CloudSmallText { text: code.section?.error ?? "" }
    CloudSmallText { text: code.section?.intro ?? "" }
    CloudSmallText {
        text: code.section?.keyLine ?? ""
        color: Theme.ink
    }
    Flow {
        Layout.fillWidth: true
        visible: code.section?.hasView ?? false
        spacing: 8
        PillButton {
            objectName: "ciNewKey"
            kind: "outlined"
            enabled: !(code.section?.busy ?? false)
            text: code.section?.newKeyLabel ?? ""
            onClicked: code.section.newKey()
        }
        PillButton {
            objectName: "ciDeleteKey"
            visible: code.section?.hasKey ?? false
            kind: "outlined"
            destructive: true
            enabled: !(code.section?.busy ?? false)
            text: code.section?.deleteKeyLabel ?? ""
            onClicked: code.section.deleteKey()
        }
    }
    CloudSmallText { text: code.section?.waiting ?? "" }

    Card {
        id: reportCard
        Layout.fillWidth: true
        visible: code.hasReport
        implicitHeight: reportColumn.implicitHeight + 2 * padding
        ColumnLayout {
            id: reportColumn
            x: reportCard.padding
            y: reportCard.padding
            width: reportCard.width - 2 * reportCard.padding
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Badge2 {
                    Layout.alignment: Qt.AlignTop
                    text: code.report.verdict ?? ""
                    tint: code.report.verdictColor ?? Theme.grey
                }
                TextLabel {
                    Layout.fillWidth: true
                    text: code.report.counts ?? ""
                    textFormat: Text.PlainText
                    font: Theme.body(14.5, 600)
                    color: Theme.ink
                    wrapMode: Text.Wrap
                }
            }
            CloudSmallText { text: code.report.older ?? "" }
            TextLabel {
                Layout.fillWidth: true
                visible: text.length > 0
                text: code.report.source ?? ""
                textFormat: Text.PlainText
                font: Theme.code(11.5)
                color: Theme.secondaryText
                wrapMode: Text.WrapAnywhere
            }
            CloudSmallText {
                text: code.report.attackedNow ?? ""
                color: Theme.red
            }
            CloudSmallText { text: code.report.notes ?? "" }
            CloudSmallText { text: code.report.noFindings ?? "" }
            // The cards, made in the time the frames leave free once the list is there, and stacked by
            // a plain column: a list of hundreds never holds the window while the page fills in, nor
            // lays every card out again as each one comes.
            Loader {
                Layout.fillWidth: true
                active: (code.report.findings ?? []).length > 0
                visible: active
                asynchronous: true
                sourceComponent: Column {
                    spacing: reportColumn.spacing
                    Repeater {
                        model: code.report.findings ?? []
                        delegate: StagedCard {
                            id: findingSlot
                            required property var modelData
                            usualHeight: 150
                            sourceComponent: Component {
                                Rectangle {
                                    id: findingCard
                                    objectName: "ciFindingCard"
                                    implicitHeight: finding.implicitHeight + 24
                                    radius: 12
                                    color: Theme.raised
                                    border.width: findingSlot.modelData.attacked ? 1.5 : 0
                                    border.color: Theme.red
                                    ColumnLayout {
                                        id: finding
                                        x: 12
                                        y: 12
                                        width: findingCard.width - 24
                                        spacing: 5
                                        Badge2 {
                                            text: findingSlot.modelData.severity
                                            tint: findingSlot.modelData.severityOutline ? Theme.outline : findingSlot.modelData.severityColor
                                        }
                                        TextLabel {
                                            Layout.fillWidth: true
                                            text: findingSlot.modelData.title
                                            textFormat: Text.PlainText
                                            font: Theme.body(15, 600)
                                            color: Theme.ink
                                            wrapMode: Text.Wrap
                                        }
                                        TextLabel {
                                            Layout.fillWidth: true
                                            visible: text.length > 0
                                            text: findingSlot.modelData.location
                                            textFormat: Text.PlainText
                                            font: Theme.code(11.5)
                                            color: Theme.secondaryText
                                            wrapMode: Text.WrapAnywhere
                                        }
                                        TextLabel {
                                            Layout.fillWidth: true
                                            visible: text.length > 0
                                            text: findingSlot.modelData.attack
                                            textFormat: Text.PlainText
                                            font: Theme.body(14, 600)
                                            color: Theme.readable(Theme.red)
                                            wrapMode: Text.Wrap
                                        }
                                        CloudSmallText { text: findingSlot.modelData.raised }
                                        TextLabel {
                                            Layout.fillWidth: true
                                            visible: text.length > 0
                                            text: findingSlot.modelData.detail
                                            textFormat: Text.PlainText
                                            font: Theme.body(14)
                                            color: Theme.ink
                                            wrapMode: Text.Wrap
                                        }
                                        CloudSmallText { text: findingSlot.modelData.fix }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    FlatButton {
        id: earlierToggle
        objectName: "ciEarlier"
        visible: (code.section?.earlier.length ?? 0) > 0
        checkable: true
        text: (code.section?.earlierTitle ?? "") + (checked ? "  \u25B4" : "  \u25BE")
        accessibleName: code.section?.earlierTitle ?? ""
    }
    LayoutRows {
        id: earlierList
        spacing: 10
        model: earlierToggle.visible && earlierToggle.checked ? code.section.earlier : []
        delegate: RowItem {
            required property var modelData
            required property int index
            width: earlierList.width
            text: modelData.title
            detail: modelData.subtitle
            fill: modelData.shown ? Theme.raised : Theme.faded(Theme.raised, 0)
            onClicked: code.section.openReport(index)
        }
    }
}
