import QtQuick
import Ostrelin

// A checkable chip: a small hairline pill that fills with ink while checked (filters, choices).
ButtonBase {
    id: chip

    checkable: true
    implicitHeight: 32
    implicitWidth: contentItem.implicitWidth + 28
    font: Theme.body(13.5, Font.Medium)

    background: ChipFill {
        control: chip
        chosen: chip.checked
        hoverFill: chip.hoverFill
    }
    contentItem: Item {
        implicitWidth: children[0].implicitWidth
        Row {
            anchors.centerIn: parent
            spacing: 6
            Text {
                visible: chip.glyph.length > 0
                anchors.verticalCenter: parent.verticalCenter
                text: chip.glyph
                textFormat: Text.PlainText
                font: chip.font
                color: chip.checked ? Theme.background : Theme.ink
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: chip.text
                textFormat: Text.PlainText
                font: chip.font
                color: chip.checked ? Theme.background : Theme.ink
            }
        }
    }
}
