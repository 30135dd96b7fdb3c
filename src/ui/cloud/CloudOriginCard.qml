import QtQuick
import QtQuick.Layouts
import Ostrelin

// What Skerra protects for the app and the next step of its set-up; `card` is its controller.
Card {
    id: origin
    required property OriginCard card
    implicitHeight: column.implicitHeight + 2 * padding

    ColumnLayout {
        id: column
        x: origin.padding
        y: origin.padding
        width: origin.width - 2 * origin.padding
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            Heading {
                Layout.fillWidth: true
                text: origin.card?.title ?? ""
                textFormat: Text.PlainText
                font: Theme.heading(18)
                color: Theme.ink
                wrapMode: Text.Wrap
            }
            Badge2 {
                text: origin.card?.badge ?? ""
                tint: Theme.green
            }
        }
        CloudSmallText { text: origin.card?.explanation ?? "" }
        CloudMono { text: origin.card?.upstream ?? "" }
        CloudSmallText { text: origin.card?.edgeLabel ?? "" }
        CloudMono { text: origin.card?.edgeUrl ?? "" }
        ColumnLayout {
            Layout.fillWidth: true
            visible: origin.card?.showProof ?? false
            spacing: 8
            CloudSmallText { text: origin.card?.proof.intro ?? "" }
            CloudMono { text: origin.card?.proof.url ?? "" }
            CloudMono { text: origin.card?.proof.value ?? "" }
            CloudSmallText { text: origin.card?.proof.txtIntro ?? "" }
            CloudMono { text: origin.card?.proof.txt ?? "" }
            CloudSmallText { text: origin.card?.proof.why ?? "" }
        }
        CloudSmallText {
            text: origin.card?.verified ?? ""
            color: Theme.green
        }
        TextLabel {
            Layout.fillWidth: true
            visible: text.length > 0
            text: origin.card?.domainText ?? ""
            textFormat: Text.PlainText
            font: Theme.body(14.5)
            color: (origin.card?.domainColored ?? false) ? origin.card.domainColor : Theme.ink
            wrapMode: Text.Wrap
        }
        CloudMono { text: origin.card?.cnameLine ?? "" }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: origin.card?.buttons ?? []
                delegate: PillButton {
                    required property var modelData
                    required property int index
                    objectName: "origin-" + modelData.action
                    kind: index === 0 ? "filled" : "outlined"
                    text: modelData.label
                    onClicked: origin.card.run(modelData.action)
                }
            }
        }
    }
}
