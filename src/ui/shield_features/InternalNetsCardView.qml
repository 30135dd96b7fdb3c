import QtQuick
import QtQuick.Layouts
import Ostrelin

// The internal networks the shield learnt: each with its ranges, state, figures and actions.
Card {
    id: view
    property QtObject card: null
    implicitHeight: column.implicitHeight + 2 * padding

    ColumnLayout {
        id: column
        x: view.padding
        y: view.padding
        width: view.width - 2 * view.padding
        spacing: 14

        CardTitle {
            Layout.fillWidth: true
            glyph: "\u2302"
            title: view.card?.title ?? ""
        }
        LayoutRows {
            id: netList
            spacing: 14
            model: view.card?.nets ?? []
            delegate: ColumnLayout {
                id: net
                required property var modelData
                required property int index
                width: netList.width
                spacing: 3
                TextLabel {
                    Layout.fillWidth: true
                    text: net.modelData.name
                    textFormat: Text.PlainText
                    font: Theme.body(16, Font.DemiBold)
                    color: Theme.ink
                    elide: Text.ElideRight
                }
                TextLabel {
                    Layout.fillWidth: true
                    text: net.modelData.cidrs
                    textFormat: Text.PlainText
                    font: Theme.code(12)
                    color: Theme.secondaryText
                    wrapMode: Text.Wrap
                }
                TextLabel {
                    Layout.fillWidth: true
                    text: net.modelData.state
                    textFormat: Text.PlainText
                    font: Theme.body(13.5, Font.Medium)
                    color: Theme.readable(net.modelData.learning ? Theme.amber : Theme.green)
                    wrapMode: Text.Wrap
                }
                Repeater {
                    model: [net.modelData.requests, net.modelData.clients, net.modelData.routes]
                    delegate: TextLabel {
                        required property string modelData
                        Layout.fillWidth: true
                        text: modelData
                        textFormat: Text.PlainText
                        font: Theme.body(13)
                        color: Theme.secondaryText
                        wrapMode: Text.Wrap
                    }
                }
                RowLayout {
                    Layout.topMargin: 4
                    spacing: 8
                    PillButton {
                        visible: net.modelData.learning
                        kind: "filled"
                        text: view.card?.validateText ?? ""
                        accessibleName: text + " " + net.modelData.name
                        onClicked: view.card?.validate(net.index)
                    }
                    PillButton {
                        visible: !net.modelData.learning
                        kind: "outlined"
                        text: view.card?.relearnText ?? ""
                        accessibleName: text + " " + net.modelData.name
                        onClicked: view.card?.relearn(net.index)
                    }
                    PillButton {
                        kind: "outlined"
                        text: view.card?.acceptText ?? ""
                        accessibleName: text + " " + net.modelData.name
                        onClicked: view.card?.accept(net.index)
                    }
                }
            }
        }
    }
}
