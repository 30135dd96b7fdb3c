import QtQuick
import QtQuick.Layouts
import Ostrelin

// The live card: the connection line, rates, attempts and two 60-bar charts, beside (or above) the
// latest attacks. `card` is its controller; it changes at most once a second.
ColumnLayout {
    id: live
    required property LiveCard card
    property bool wide: false
    spacing: 12

    Eyebrow { text: live.card?.eyebrow ?? "" }

    GridLayout {
        Layout.fillWidth: true
        columns: live.wide ? 2 : 1
        columnSpacing: 16
        rowSpacing: 10

        Card {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
            implicitHeight: figures.implicitHeight + 2 * padding
            ColumnLayout {
                id: figures
                x: parent.padding
                y: parent.padding
                width: parent.width - 2 * parent.padding
                spacing: 10

                RowLayout {
                    spacing: 8
                    LiveDot {
                        size: 9
                        live: (live.card?.open ?? false) && live.visible
                    }
                    TextLabel {
                        objectName: "liveState"
                        Layout.fillWidth: true
                        text: live.card?.stateText ?? ""
                        textFormat: Text.PlainText
                        font: Theme.body(15, 600)
                        color: (live.card?.open ?? false) ? Theme.readable(Theme.green) : Theme.secondaryText
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                    }
                }
                RowLayout {
                    id: figureRow
                    // The three figures change every second; the row keeps its three cells and
                    // only their texts follow.
                    readonly property var entries: [
                        { label: live.card?.requestsLabel ?? "", value: live.card?.rateText ?? "", tint: Theme.ink },
                        { label: live.card?.blockedLabel ?? "", value: live.card?.blockedRateText ?? "", tint: Theme.orange },
                        { label: live.card?.attemptsLabel ?? "", value: live.card?.attemptsText ?? "",
                          tint: (live.card?.attemptsAmber ?? false) ? Theme.amber : Theme.ink }
                    ]
                    Layout.fillWidth: true
                    spacing: 12
                    Repeater {
                        model: 3
                        delegate: Column {
                            id: figure
                            required property int index
                            readonly property var modelData: figureRow.entries[index]
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            spacing: 4
                            TextLabel {
                                width: parent.width
                                text: Theme.upper(figure.modelData.label)
                                textFormat: Text.PlainText
                                font: Theme.label(10)
                                color: Theme.secondaryText
                                // Narrow, "TENTATIVES · 60 S" gets smaller rather than lose its end.
                                fontSizeMode: Text.HorizontalFit
                                minimumPixelSize: 7
                                minimumPointSize: 7
                            }
                            TextLabel {
                                text: figure.modelData.value
                                textFormat: Text.PlainText
                                font: Theme.figure(20)
                                color: Theme.readable(figure.modelData.tint)
                            }
                        }
                    }
                }
                Bars {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 40
                    values: live.card?.requestsBars ?? []
                    color: Theme.faded(Theme.secondaryText, 0.6)
                    emptyColor: Theme.faded(Theme.grey, 0.3)
                    Accessible.role: Accessible.Chart
                    Accessible.name: live.card?.requestsChartLabel ?? ""
                }
                Bars {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 18
                    values: live.card?.blockedBars ?? []
                    color: Theme.orange
                    emptyColor: Theme.faded(Theme.grey, 0.3)
                    Accessible.role: Accessible.Chart
                    Accessible.name: live.card?.blockedChartLabel ?? ""
                }
                RowLayout {
                    Layout.fillWidth: true
                    TextLabel {
                        Layout.fillWidth: true
                        text: live.card?.axisStart ?? ""
                        textFormat: Text.PlainText
                        font: Theme.code(10)
                        color: Theme.secondaryText
                    }
                    TextLabel {
                        text: live.card?.axisEnd ?? ""
                        textFormat: Text.PlainText
                        font: Theme.code(10)
                        color: Theme.secondaryText
                    }
                }
            }
        }

        Card {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignTop
            implicitHeight: attacks.implicitHeight + 2 * padding
            ColumnLayout {
                id: attacks
                x: parent.padding
                y: parent.padding
                width: parent.width - 2 * parent.padding
                spacing: 6

                TextLabel {
                    text: Theme.upper(live.card?.listTitle ?? "")
                    textFormat: Text.PlainText
                    font: Theme.label()
                    color: Theme.secondaryText
                }
                TextLabel {
                    objectName: "liveEmpty"
                    Layout.fillWidth: true
                    visible: live.card?.empty ?? true
                    text: live.card?.emptyText ?? ""
                    textFormat: Text.PlainText
                    font: Theme.body(14)
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
                ListView {
                    id: rows
                    objectName: "liveRows"
                    Layout.fillWidth: true
                    Layout.preferredHeight: contentHeight
                    interactive: false
                    model: live.card?.rows ?? null
                    delegate: CloudLiveRow {
                        width: ListView.view.width
                        onClicked: if (canOpen) live.card.openRow(index)
                    }
                }
                FlatButton {
                    objectName: "liveToggle"
                    visible: live.card?.showToggle ?? false
                    text: live.card?.toggleText ?? ""
                    onClicked: live.card.toggleExpanded()
                }
            }
        }
    }
}
