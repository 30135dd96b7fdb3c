import QtQuick
import QtQuick.Layouts
import Ostrelin

// One card of the home grid; the whole card opens its shield or account. A right click, the Menu
// key or Shift+F10 opens its menu.
ButtonBase {
    id: tile
    property QtObject card: null
    readonly property var figures: card?.figures ?? []

    padding: 18
    accessibleName: card?.accessibleName ?? ""
    Keys.onMenuPressed: tile.openMenu(24, 24)
    Keys.onPressed: event => {
        if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
            tile.openMenu(24, 24)
            event.accepted = true
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: eventPoint => tile.openMenu(eventPoint.position.x, eventPoint.position.y)
    }

    // The menu is made the first time it opens: made with every card, the grid's menus would
    // hold up the first frame that shows the cards.
    property ActionMenu menu: null
    function openMenu(x, y) {
        if (!menu)
            menu = menuComponent.createObject(tile)
        menu.popup(tile, x, y)
    }
    Component {
        id: menuComponent
        ActionMenu {
            objectName: "cardMenu"
            entries: tile.card?.menu ?? []
            onPicked: action => tile.card.trigger(action)
        }
    }

    background: Card {
        color: tile.down || tile.hovered ? Theme.raised : Theme.card
        FocusRing { target: tile }
    }

    // One figure of the tile: its value over its name.
    component Figure: Column {
        id: figure
        required property var modelData
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        spacing: 6
        FigureText {
            width: parent.width
            text: figure.modelData.value
            size: 24
            color: figure.modelData.hasColor ? figure.modelData.color : Theme.ink
        }
        TextLabel {
            width: parent.width
            text: figure.modelData.name
            textFormat: Text.PlainText
            font: Theme.label(10)
            color: Theme.secondaryText
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    contentItem: ColumnLayout {
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            ProductDot {
                cloud: tile.card?.cloud ?? false
            }
            Heading {
                Layout.fillWidth: true
                text: tile.card?.label ?? ""
                textFormat: Text.PlainText
                font: Theme.heading(20)
                color: Theme.ink
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            ModePill {
                objectName: "modeBadge"
                visible: tile.card?.showMode ?? false
                text: tile.card?.modeText ?? ""
                filled: tile.card?.modeFilled ?? false
            }
            TextLabel {
                objectName: "hostedTag"
                visible: text.length > 0
                text: tile.card?.hostedTag ?? ""
                textFormat: Text.PlainText
                font: Theme.code(10.5, Font.DemiBold, 0.8)
                color: Theme.readable(Theme.orange)
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            TextLabel {
                Layout.fillWidth: true
                text: tile.card?.host ?? ""
                textFormat: Text.PlainText
                font: Theme.label()
                color: Theme.secondaryText
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            TextLabel {
                text: tile.card?.product ?? ""
                textFormat: Text.PlainText
                font: Theme.label(10.5)
                color: Theme.secondaryText
            }
        }
        Item { Layout.fillHeight: true }
        TextLabel {
            objectName: "cardError"
            Layout.fillWidth: true
            visible: tile.card?.hasError ?? false
            text: tile.card?.error ?? ""
            textFormat: Text.PlainText
            font: Theme.body(15, Font.Medium)
            color: Theme.readable(Theme.amber)
            elide: Text.ElideRight
        }
        ProgressLine {
            Layout.fillWidth: true
            visible: tile.card?.loading ?? false
            indeterminate: true
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            visible: tile.figures.length > 0
            Repeater {
                model: tile.figures.length
                delegate: Figure {
                    required property int index
                    modelData: tile.figures[index]
                }
            }
        }
    }
}
