import QtQuick
import QtQuick.Layouts
import Ostrelin

// Two-person validation: the pending operations with their two decisions, then the decided ones.
Card {
    id: view
    property QtObject card: null
    implicitHeight: column.implicitHeight + 2 * padding

    ColumnLayout {
        id: column
        x: view.padding
        y: view.padding
        width: view.width - 2 * view.padding
        spacing: 10

        CardTitle {
            Layout.fillWidth: true
            glyph: "\u2696"
            glyphColor: (view.card?.attention ?? false) ? Theme.amber : Theme.ink
            title: view.card?.title ?? ""
            trailing: view.card?.pendingText ?? ""
            trailingColor: Theme.amber
        }
        TextLabel {
            visible: view.card?.empty ?? false
            text: view.card?.emptyText ?? ""
            textFormat: Text.PlainText
            font: Theme.body(14)
            color: Theme.secondaryText
        }
        TextLabel {
            Layout.fillWidth: true
            visible: view.card?.failed ?? false
            text: view.card?.failedText ?? ""
            textFormat: Text.PlainText
            font: Theme.body(14)
            color: Theme.readable(Theme.amber)
            wrapMode: Text.Wrap
        }
        LayoutRows {
            id: pendingList
            spacing: 10
            model: view.card?.pending ?? []
            delegate: ColumnLayout {
                id: block
                required property var modelData
                required property int index
                /// What the buttons decide on, after the amount: the route, who asks, until when.
                readonly property string about: [modelData.route, modelData.requester, modelData.status]
                    .filter(t => t && t.length > 0).join(", ")
                width: pendingList.width
                spacing: 4
                TextLabel {
                    text: block.modelData.amount
                    textFormat: Text.PlainText
                    font: Theme.figure(28)
                    color: Theme.ink
                }
                TextLabel {
                    Layout.fillWidth: true
                    text: block.modelData.route
                    textFormat: Text.PlainText
                    font: Theme.code(13)
                    color: Theme.ink
                    elide: Text.ElideRight
                }
                TextLabel {
                    Layout.fillWidth: true
                    text: block.modelData.requester
                    textFormat: Text.PlainText
                    font: Theme.body(13.5)
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
                TextLabel {
                    Layout.fillWidth: true
                    text: block.modelData.status
                    textFormat: Text.PlainText
                    font: Theme.body(13.5, Font.Medium)
                    color: Theme.readable(Theme.amber)
                    wrapMode: Text.Wrap
                }
                RowLayout {
                    Layout.topMargin: 4
                    spacing: 8
                    PillButton {
                        kind: "outlined"
                        text: view.card?.rejectText ?? ""
                        accessibleName: text + " " + block.modelData.amount + ", " + block.about
                        onClicked: view.card?.reject(block.index)
                    }
                    PillButton {
                        kind: "filled"
                        text: view.card?.approveText ?? ""
                        accessibleName: text + " " + block.modelData.amount + ", " + block.about
                        onClicked: view.card?.approve(block.index)
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    height: 1
                    color: Theme.hairline
                }
            }
        }
        LayoutRows {
            id: decidedList
            spacing: 10
            model: view.card?.decided ?? []
            delegate: ColumnLayout {
                id: decision
                required property var modelData
                width: decidedList.width
                spacing: 1
                TextLabel {
                    Layout.fillWidth: true
                    text: decision.modelData.title
                    textFormat: Text.PlainText
                    font: Theme.body(14, Font.Medium)
                    color: Theme.ink
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                TextLabel {
                    Layout.fillWidth: true
                    text: decision.modelData.subtitle
                    textFormat: Text.PlainText
                    font: Theme.body(12.5)
                    color: Theme.secondaryText
                    elide: Text.ElideRight
                }
            }
        }
    }
}
