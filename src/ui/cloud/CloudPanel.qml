import QtQuick
import QtQuick.Layouts
import Ostrelin

// A card with its title in the label style, then its children.
Card {
    id: panel
    property string title
    default property alias body: column.data
    implicitHeight: column.implicitHeight + 2 * padding

    ColumnLayout {
        id: column
        x: panel.padding
        y: panel.padding
        width: panel.width - 2 * panel.padding
        spacing: 10
        TextLabel {
            Layout.fillWidth: true
            visible: panel.title.length > 0
            text: Theme.upper(panel.title)
            textFormat: Text.PlainText
            font: Theme.label()
            color: Theme.secondaryText
            elide: Text.ElideRight
        }
    }
}
