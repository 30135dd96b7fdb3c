import QtQuick
import QtQuick.Layouts
import Ostrelin

// The forged-token check: a green shield while it blocks, an amber eye while it only records.
Card {
    id: view
    property QtObject card: null
    implicitHeight: row.implicitHeight + 2 * padding

    RowLayout {
        id: row
        x: view.padding
        y: view.padding
        width: view.width - 2 * view.padding
        spacing: 14
        TextLabel {
            Layout.alignment: Qt.AlignTop
            text: (view.card?.enforcing ?? false) ? "\u2713" : "\u25cf"
            textFormat: Text.PlainText
            font: Theme.body(22)
            color: Theme.readable((view.card?.enforcing ?? false) ? Theme.green : Theme.amber)
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            TextLabel {
                Layout.fillWidth: true
                text: view.card?.title ?? ""
                textFormat: Text.PlainText
                font: Theme.body(15, Font.DemiBold)
                color: Theme.ink
                wrapMode: Text.Wrap
            }
            TextLabel {
                Layout.fillWidth: true
                text: view.card?.subtitle ?? ""
                textFormat: Text.PlainText
                font: Theme.body(13)
                lineHeight: Theme.smallLineHeight
                color: Theme.secondaryText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
        }
    }
}
