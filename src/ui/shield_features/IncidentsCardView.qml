import QtQuick
import QtQuick.Layouts
import Ostrelin

// The incident register in short: counts, integrity, the first incidents, and the ways in.
Card {
    id: view
    property QtObject card: null
    implicitHeight: column.implicitHeight + 2 * padding

    ColumnLayout {
        id: column
        x: view.padding
        y: view.padding
        width: view.width - 2 * view.padding
        spacing: 8

        CardTitle {
            Layout.fillWidth: true
            glyph: "\u2637"
            title: view.card?.title ?? ""
            trailing: view.card?.countText ?? ""
            trailingColor: (view.card?.countRed ?? false) ? Theme.red : Theme.secondaryText
        }
        TextLabel {
            Layout.fillWidth: true
            text: view.card?.integrityText ?? ""
            textFormat: Text.PlainText
            font: Theme.body(13, (view.card?.intact ?? true) ? Font.Normal : Font.DemiBold)
            color: Theme.readable((view.card?.intact ?? true) ? Theme.green : Theme.red)
            wrapMode: Text.Wrap
        }
        TextLabel {
            Layout.fillWidth: true
            visible: text.length > 0
            text: view.card?.emptyText ?? ""
            textFormat: Text.PlainText
            font: Theme.body(14)
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
        LayoutRows {
            id: tileList
            spacing: 8
            model: view.card?.tiles ?? []
            delegate: IncidentTile {
                required property var modelData
                required property int index
                width: tileList.width
                tile: modelData
                onClicked: view.card?.openIncident(index)
            }
        }
        RowLayout {
            Layout.topMargin: 4
            spacing: 8
            PillButton {
                kind: "outlined"
                text: view.card?.allText ?? ""
                onClicked: view.card?.openAll()
            }
            PillButton {
                kind: "filled"
                text: view.card?.newText ?? ""
                onClicked: view.card?.openNew()
            }
        }
    }
}
