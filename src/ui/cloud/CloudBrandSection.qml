import QtQuick
import QtQuick.Layouts
import Ostrelin

// The look-alike domain and leak watch of the app; `section` is its controller.
ColumnLayout {
    id: brand
    required property BrandSection section
    spacing: 10

    RowLayout {
        Layout.fillWidth: true
        Eyebrow {
            Layout.fillWidth: true
            text: brand.section?.eyebrow ?? ""
        }
        PillButton {
            objectName: "brandSearch"
            visible: brand.section?.showSearch ?? false
            enabled: brand.section?.searchEnabled ?? false
            kind: "outlined"
            text: brand.section?.searchLabel ?? ""
            onClicked: brand.section.search()
        }
    }
    CloudSmallText { text: brand.section?.error ?? "" }
    CloudSmallText {
        text: brand.section?.sharedText ?? ""
        color: Theme.ink
    }
    CloudSmallText { text: brand.section?.status ?? "" }
    ProgressLine {
        Layout.fillWidth: true
        visible: brand.section?.running ?? false
        indeterminate: true
        accessibleName: brand.section?.status ?? ""
    }
    CloudSmallText {
        text: brand.section?.counts ?? ""
        color: Theme.ink
    }
    CloudSmallText { text: brand.section?.nothingFound ?? "" }

    // The cards, made in the time the frames leave free once the list is there, and stacked by
    // a plain column: a list of hundreds never holds the window while the page fills in, nor
    // lays every card out again as each one comes.
    Loader {
        Layout.fillWidth: true
        active: (brand.section?.hits ?? []).length > 0
        visible: active
        asynchronous: true
        sourceComponent: Column {
            spacing: brand.spacing
            Repeater {
                model: brand.section?.hits ?? []
                delegate: StagedCard {
                    id: hitSlot
                    required property var modelData
                    usualHeight: 190
                    sourceComponent: Component {
                        Card {
                            id: hitCard
                            objectName: "brandHitCard"
                            implicitHeight: hit.implicitHeight + 2 * padding
                            opacity: hitSlot.modelData.dimmed ? 0.6 : 1
                            ColumnLayout {
                                id: hit
                                x: hitCard.padding
                                y: hitCard.padding
                                width: hitCard.width - 2 * hitCard.padding
                                spacing: 6
                                Row {
                                    spacing: 10
                                    TextLabel {
                                        text: hitSlot.modelData.risk
                                        textFormat: Text.PlainText
                                        font: Theme.label(10.5)
                                        color: hitSlot.modelData.riskOutline ? Theme.outline : hitSlot.modelData.riskColor
                                    }
                                    TextLabel {
                                        visible: text.length > 0
                                        text: hitSlot.modelData.watched
                                        textFormat: Text.PlainText
                                        font: Theme.label(10.5)
                                        color: Theme.secondaryText
                                    }
                                    TextLabel {
                                        visible: text.length > 0
                                        text: hitSlot.modelData.harmless
                                        textFormat: Text.PlainText
                                        font: Theme.label(10.5)
                                        color: Theme.readable(Theme.green)
                                    }
                                }
                                TextLabel {
                                    Layout.fillWidth: true
                                    text: hitSlot.modelData.heading
                                    textFormat: Text.PlainText
                                    font: Theme.code(14, 500)
                                    color: Theme.ink
                                    wrapMode: Text.WrapAnywhere
                                }
                                TextLabel {
                                    Layout.fillWidth: true
                                    text: hitSlot.modelData.line
                                    textFormat: Text.PlainText
                                    font: Theme.body(14.5)
                                    color: Theme.ink
                                    wrapMode: Text.Wrap
                                }
                                TextLabel {
                                    Layout.fillWidth: true
                                    visible: text.length > 0
                                    text: hitSlot.modelData.facts
                                    textFormat: Text.PlainText
                                    font: Theme.code(11.5)
                                    color: Theme.secondaryText
                                    wrapMode: Text.Wrap
                                }
                                CloudSmallText { text: hitSlot.modelData.change }
                                Flow {
                                    Layout.fillWidth: true
                                    spacing: 8
                                    Repeater {
                                        model: hitSlot.modelData.buttons
                                        delegate: FlatButton {
                                            required property var modelData
                                            text: modelData.label
                                            enabled: !(modelData.waits && (brand.section?.busy ?? false))
                                            onClicked: brand.section.decide(hitSlot.modelData.id, modelData.action)
                                        }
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
        objectName: "brandToggle"
        visible: text.length > 0
        text: brand.section?.toggleText ?? ""
        onClicked: brand.section.toggleShowAll()
    }
}
